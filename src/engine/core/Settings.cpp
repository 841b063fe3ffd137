/*
 * Holds a TOML table and answers typed lookups by dotted key, with a non-empty environment
 * variable taking precedence over the table. fromFile and fromString fill the table, set() changes
 * it in memory, and the lookups that add a fallback, a range or an error for a missing key build
 * on string(), number() and boolean(). Parse errors are reported by place and key, and range
 * errors by key and bounds, which keeps values out of the messages.
 */
#include "engine/core/Settings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <stdexcept>

#include <toml++/toml.h>

namespace pagepop::engine {

struct Settings::Impl {
    toml::table table;
};

// impl_ is an owning raw pointer that is never null: every constructor allocates or takes over an
// Impl, and the lookups use it without a test.
Settings::Settings() : impl_(new Impl) {}
Settings::~Settings() { delete impl_; }
Settings::Settings(const Settings& other) : impl_(new Impl(*other.impl_)), baseDir_(other.baseDir_) {}
Settings& Settings::operator=(const Settings& other) {
    if (this != &other) {
        *impl_ = *other.impl_;
        baseDir_ = other.baseDir_;
    }
    return *this;
}
// The source gets a fresh empty Impl so that it can still be queried, set and destroyed.
Settings::Settings(Settings&& other) noexcept : impl_(other.impl_), baseDir_(std::move(other.baseDir_)) {
    other.impl_ = new Impl;
}
Settings& Settings::operator=(Settings&& other) noexcept {
    std::swap(impl_, other.impl_);
    std::swap(baseDir_, other.baseDir_);
    return *this;
}

namespace {

// The key written on line `line` (1-based) of `file`: what stands before '=' or inside a
// table header; empty when the line holds neither.
std::string keyOnLine(const std::filesystem::path& file, int line) {
    std::ifstream in(file);
    std::string text;
    for (int i = 0; i < line && std::getline(in, text); ++i) {
    }
    if (!in && text.empty()) return {};
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') return {};
    std::string key;
    if (text[first] == '[') {
        const auto close = text.find(']', first);
        // The brackets stay in the result, so a message names a table as [net]; the check below
        // looks only at what is inside them.
        key = text.substr(first, close == std::string::npos ? std::string::npos : close - first + 1);
    } else {
        const auto eq = text.find('=', first);
        if (eq == std::string::npos) return {};
        key = text.substr(first, eq - first);
    }
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    // A key is short and plain; anything else may be a value that lost its quotes.
    const std::string_view plain = key.front() == '[' ? std::string_view(key).substr(1, key.size() - 2) : key;
    if (key.size() > 64 || plain.empty() ||
        plain.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.") != std::string_view::npos)
        return {};
    return key;
}

constexpr std::uintmax_t kMaxSettingsBytes = std::uintmax_t{1} << 20;

std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// Where a parse error lies, by line, column and the key of the line; the parser's own
// description is not used because it quotes characters of the value, which may be a secret.
std::string placeOf(std::string_view text, const toml::parse_error& e) {
    const auto line = e.source().begin.line;
    const auto column = e.source().begin.column;
    std::string where = "line " + std::to_string(line) + ", column " + std::to_string(column);
    std::string table, key, value;
    std::size_t start = 0;
    // Walks line by line up to the failing one, remembering the last table header passed, since
    // the key on that line is relative to it. `start` moves beyond text.size() after the last
    // line, which ends the loop.
    for (std::uint32_t n = 1; start <= text.size() && n <= line; ++n) {
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string l = trimmed(text.substr(start, end - start));
        if (l.starts_with("[")) {
            const auto close = l.find(']');
            if (close != std::string::npos) table = trimmed(std::string_view(l).substr(0, close + 1));
        }
        if (n == line) {
            const auto eq = l.find('=');
            if (!l.starts_with("[") && !l.starts_with("#") && eq != std::string::npos) {
                key = trimmed(std::string_view(l).substr(0, eq));
                value = trimmed(std::string_view(l).substr(eq + 1));
            }
        }
        start = end + 1;
    }
    const auto isKey = [](const std::string& k) {
        return !k.empty() && k.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.") ==
                                 std::string::npos;
    };
    if (isKey(key)) {
        // Drops the opening brackets here and everything from the closing one below: "[net]"
        // becomes "net]" and then "net.", so an error at mainHost is reported as net.mainHost.
        const std::string tableName = table.size() > 2 ? table.substr(table.starts_with("[[") ? 2 : 1) : "";
        const std::string prefix = tableName.empty() ? "" : tableName.substr(0, tableName.find(']')) + ".";
        where += " (key " + prefix + key + ")";
        // The commonest slip, told without showing the value: text without quotes.
        const char c = value.empty() ? '\0' : value.front();
        // For `mainHost = abc` the value starts with a letter, so the hint is added; a digit, a
        // quote or a bare true, false, inf or nan gets none. The cast is needed because isalpha is
        // undefined for negative char values.
        const bool word = std::isalpha(static_cast<unsigned char>(c)) && !value.starts_with("true") &&
                          !value.starts_with("false") && !value.starts_with("inf") && !value.starts_with("nan");
        if (word) where += "; a text value needs double quotes";
    }
    return where;
}

}  // namespace

Settings Settings::fromFile(const std::filesystem::path& file) {
    Settings s;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw SettingsError("settings file " + file.string() + " cannot be read (it does not exist or is not a file)", file,
                            0, {});
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxSettingsBytes)
        throw SettingsError("settings file " + file.string() +
                                (ec ? " cannot be read" : " is larger than " + std::to_string(kMaxSettingsBytes) + " bytes"),
                            file, 0, {});
    // Binary mode keeps the number of bytes read equal to file_size; with newline translation the
    // read could come up short and fail.
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw SettingsError("settings file " + file.string() + " cannot be read", file, 0, {});
    try {
        s.impl_->table = toml::parse(text, file.string());
    } catch (const toml::parse_error& e) {
        // The parser's description can quote the text it stumbled on, which may be a secret,
        // so only the place and the key are named.
        const int line = static_cast<int>(e.source().begin.line);
        const std::string key = keyOnLine(file, line);
        throw SettingsError("settings file " + file.string() + ", line " + std::to_string(line) +
                                (key.empty() ? std::string() : ", key " + key) +
                                ": not valid TOML (texts need double quotes; numbers and true/false none)",
                            file, line, key);
    }
    // Made absolute so that a later change of the working directory does not shift it.
    s.baseDir_ = std::filesystem::absolute(file).parent_path();
    return s;
}

Settings Settings::fromString(std::string_view text) {
    Settings s;
    try {
        s.impl_->table = toml::parse(text);
    } catch (const toml::parse_error& e) {
        throw std::runtime_error("settings text is not valid TOML at " + placeOf(text, e));
    }
    return s;
}

// Built on the first call. The reference stays valid across setGlobal, which replaces the contents
// and not the object.
Settings& Settings::global() {
    static Settings instance;
    return instance;
}

void Settings::setGlobal(Settings settings) { global() = std::move(settings); }

namespace {
// A variable set to the empty string counts as unset, so the table's value applies. The name is
// tested first because std::getenv must not be given null, the default of envVar.
const char* env(const char* name) {
    if (name == nullptr) return nullptr;
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}
}  // namespace

std::optional<std::string> Settings::string(std::string_view key, const char* envVar) const {
    if (const char* v = env(envVar)) return std::string(v);
    auto node = impl_->table.at_path(key);
    if (auto s = node.value<std::string>()) return s;
    return std::nullopt;
}

// from_chars skips no spaces and ignores the locale: "2.5" is read with a point everywhere, and "
// 5" is refused. In the table an integer is accepted too, so 3 gives 3.0.
std::optional<double> Settings::number(std::string_view key, const char* envVar) const {
    if (const char* v = env(envVar)) {
        // The whole text, so "12abc" is refused rather than read as 12.
        double d = 0;
        const std::string_view text(v);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        if (ec != std::errc() || end != text.data() + text.size())
            throw std::runtime_error(std::string("environment variable ") + envVar + " is not a number");
        return d;
    }
    auto node = impl_->table.at_path(key);
    if (auto d = node.value<double>()) return d;
    return std::nullopt;
}

// The environment words are matched by exact case, so "True" throws instead of falling back to the
// table.
std::optional<bool> Settings::boolean(std::string_view key, const char* envVar) const {
    if (const char* v = env(envVar)) {
        std::string s(v);
        if (s == "1" || s == "true" || s == "yes" || s == "on") return true;
        if (s == "0" || s == "false" || s == "no" || s == "off") return false;
        throw std::runtime_error(std::string("environment variable ") + envVar + " is not a boolean");
    }
    auto node = impl_->table.at_path(key);
    if (auto b = node.value<bool>()) return b;
    return std::nullopt;
}

std::string Settings::require(std::string_view key, const char* envVar) const {
    if (auto v = string(key, envVar)) return *v;
    std::string msg = "missing setting " + std::string(key);
    if (envVar != nullptr) msg += std::string(" (or environment variable ") + envVar + ")";
    throw std::runtime_error(msg);
}

std::string Settings::stringOr(std::string_view key, std::string fallback, const char* envVar) const {
    auto v = string(key, envVar);
    return v ? *v : std::move(fallback);
}
double Settings::numberOr(std::string_view key, double fallback, const char* envVar) const {
    return number(key, envVar).value_or(fallback);
}
bool Settings::booleanOr(std::string_view key, bool fallback, const char* envVar) const {
    return boolean(key, envVar).value_or(fallback);
}

double Settings::numberIn(std::string_view key, double fallback, double min, double max, const char* envVar) const {
    const auto node = impl_->table.at_path(key);
    // A value of the wrong type would make number() return nullopt and so silently give the
    // fallback; this catches it. When the variable is set, the table's value is not used and its
    // type does not matter.
    const bool wrongType = env(envVar) == nullptr && node && !node.is_number();
    const double v = numberOr(key, fallback, envVar);
    // NaN fails neither comparison, hence isfinite. The fallback is tested as well, so one outside
    // the range throws when the key is absent.
    if (wrongType || !std::isfinite(v) || v < min || v > max) {
        std::ostringstream range;
        range << "setting " << key << " must be a number from " << min << " to " << max;
        throw std::runtime_error(range.str());
    }
    return v;
}

std::int64_t Settings::integerIn(std::string_view key, std::int64_t fallback, std::int64_t min, std::int64_t max,
                                 const char* envVar) const {
    const std::string range =
        "setting " + std::string(key) + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    std::optional<double> v;
    if (env(envVar) == nullptr) {
        // Integers are compared as integers, so that a large one is not rounded into range.
        const auto node = impl_->table.at_path(key);
        // With max 9007199254740992, the value 9007199254740993 would round to max as a double and
        // pass; as an integer it is refused.
        if (const auto i = node.value_exact<std::int64_t>()) {
            if (*i < min || *i > max) throw std::runtime_error(range);
            return *i;
        }
        if (!node) return fallback;
        if (!node.is_number()) throw std::runtime_error(range);
    }
    v = number(key, envVar);
    if (!v) return fallback;
    // Reached by floats in the table and by the environment variable: 4.0 passes as 4, while 2.5
    // differs from its floor 2 and is refused.
    if (!std::isfinite(*v) || *v != std::floor(*v) || *v < static_cast<double>(min) || *v > static_cast<double>(max))
        throw std::runtime_error(range);
    return static_cast<std::int64_t>(*v);
}

namespace {
// Walks (creating tables as needed) to the table that holds the last part of a dotted key.
toml::table& parentTable(toml::table& root, std::string_view key, std::string& leaf) {
    toml::table* t = &root;
    size_t start = 0;
    while (true) {
        size_t dot = key.find('.', start);
        if (dot == std::string_view::npos) {
            leaf = std::string(key.substr(start));
            return *t;
        }
        std::string part(key.substr(start, dot - start));
        auto* child = (*t)[part].as_table();
        if (child == nullptr) {
            // A value standing where a table is needed is replaced: setting "net.port.x" over
            // net.port = 8080 drops the 8080. The lookup is repeated to get the address of the
            // table now stored in the tree.
            t->insert_or_assign(part, toml::table{});
            child = (*t)[part].as_table();
        }
        t = child;
        start = dot + 1;
    }
}
}  // namespace

void Settings::set(std::string_view key, std::string value) {
    std::string leaf;
    parentTable(impl_->table, key, leaf).insert_or_assign(leaf, std::move(value));
}
void Settings::set(std::string_view key, double value) {
    std::string leaf;
    parentTable(impl_->table, key, leaf).insert_or_assign(leaf, value);
}
void Settings::set(std::string_view key, bool value) {
    std::string leaf;
    parentTable(impl_->table, key, leaf).insert_or_assign(leaf, value);
}

}  // namespace pagepop::engine

namespace pagepop::engine {

Settings::Kind Settings::kind(std::string_view key) const {
    const auto node = impl_->table.at_path(key);
    if (!node) return Kind::Missing;
    if (node.is_string()) return Kind::String;
    if (node.is_number()) return Kind::Number;
    if (node.is_boolean()) return Kind::Boolean;
    if (node.is_table()) return Kind::Table;
    return Kind::Other;
}

// set() stores a new node without a source position, so a key first read from a file reports 0
// once it has been overwritten.
int Settings::line(std::string_view key) const {
    const auto node = impl_->table.at_path(key);
    return node ? static_cast<int>(node.node()->source().begin.line) : 0;
}

namespace {
// Descends into tables and joins the names with dots, net and mainHost giving net.mainHost. An
// array is a leaf, and an empty table adds nothing.
void collectKeys(const toml::table& t, const std::string& prefix, std::vector<std::pair<int, std::string>>& out) {
    for (const auto& [k, v] : t) {
        const std::string key = prefix.empty() ? std::string(k.str()) : prefix + "." + std::string(k.str());
        if (const auto* sub = v.as_table())
            collectKeys(*sub, key, out);
        else
            out.emplace_back(static_cast<int>(v.source().begin.line), key);
    }
}
}  // namespace

std::vector<std::string> Settings::keys() const {
    std::vector<std::pair<int, std::string>> found;
    collectKeys(impl_->table, "", found);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

}  // namespace pagepop::engine
