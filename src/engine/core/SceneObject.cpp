/*
 * Builds, rearranges and tears down a tree of scene nodes. One unique_ptr holds each node, in its
 * parent's children_ or, for a root, with its scene, so a move takes that pointer out first and
 * then brings parent_, the transform's parent and the subtree's scene_ into line. setActive,
 * setParent and attachComponent change the tree first and call the Engine last, within a
 * CallScope.
 */
#include "engine/core/SceneObject.hpp"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Engine.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Scene.hpp"

namespace pagepop::engine {

namespace {
// Gives the local scale that yields `world` under `parent`, axis by axis. A zero parent axis
// cannot be divided out, so the world value is kept: (2, 3, 4) under (2, 0, 4) gives (1, 3, 1).
Vec3 divideScale(Vec3 world, Vec3 parent) {
    auto part = [](float w, float p) { return p != 0.0f ? w / p : w; };
    return {part(world.x, parent.x), part(world.y, parent.y), part(world.z, parent.z)};
}
}  // namespace

void SceneObject::moveTreeToScene(Scene& scene) {
    scene_ = &scene;
    for (auto& c : children_) c->moveTreeToScene(scene);
}

// Returns the slot itself, one per thread, so that addComponent can swap `this` in and put the
// previous owner back; this keeps nested addComponent calls from a component's constructor apart.
SceneObject*& SceneObject::constructingOwner() {
    thread_local SceneObject* owner = nullptr;
    return owner;
}

SceneObject::SceneObject(Engine& engine, Scene& scene, std::string name)
    : engine_(&engine), scene_(&scene), name_(std::move(name)), id_(HandleRegistry::acquire(this)) {}

// Components go before children, and the id is released last, so it stays registered while their
// destructors run.
SceneObject::~SceneObject() {
    components_.clear();
    children_.clear();
    HandleRegistry::release(id_);
}

void SceneObject::requireUsable(const char* call) const {
    if (!engine_->checkMainThread(call)) throw std::logic_error(std::string(call) + " was called off the main thread");
    if (dying_) {
        Log::error(std::string(call) + " refused: '" + name_ + "' is being destroyed");
        throw std::logic_error(std::string(call) + " on an object that is being destroyed");
    }
}

void SceneObject::setActive(bool active) {
    if (!engine_->checkMainThread("setActive")) return;
    if (dying_ || activeSelf_ == active) return;
    activeSelf_ = active;
    Engine::CallScope scope(*engine_);
    engine_->refreshActivity(*this);
}

std::vector<SceneObject*> SceneObject::children() const {
    std::vector<SceneObject*> out;
    out.reserve(children_.size());
    for (const auto& c : children_) out.push_back(c.get());
    return out;
}

// Each round takes the part before the next slash: "a/b" finds a, then looks for b in it. Only the
// first child with a matching name is followed, so a second "a" that does hold b is not tried.
SceneObject* SceneObject::findChild(std::string_view path) const {
    const SceneObject* at = this;
    while (at) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        const SceneObject* next = nullptr;
        for (const auto& c : at->children_)
            if (c->name_ == part) {
                next = c.get();
                break;
            }
        if (slash == std::string_view::npos) return const_cast<SceneObject*>(next);
        path.remove_prefix(slash + 1);
        at = next;
    }
    return nullptr;
}

SceneObject& SceneObject::root() {
    SceneObject* o = this;
    while (o->parent_) o = o->parent_;
    return *o;
}

bool SceneObject::isWithin(const SceneObject& ancestor) const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (o == &ancestor) return true;
    return false;
}

void SceneObject::setParent(SceneObject* parent, bool keepWorldPose) {
    if (!engine_->checkMainThread("setParent")) return;
    if (parent == parent_) return;
    if (dying_ || (parent && parent->dying_)) {
        Log::error("setParent refused: '" + name_ + "' or its new parent is being destroyed");
        return;
    }
    // isWithin also counts the object itself, so this refuses both a descendant and
    // setParent(this), either of which would close a loop.
    if (parent && parent->isWithin(*this)) {
        Log::error("setParent refused: '" + parent->name_ + "' is inside '" + name_ + "'");
        return;
    }
    if (parent && parent->engine_ != engine_) {
        Log::error("setParent refused: '" + name_ + "' and '" + parent->name_ + "' belong to different engines");
        return;
    }
    // Read while the old parent is still linked, because the relinking below changes what the
    // transform is relative to.
    const Vec3 worldPosition = transform_.position();
    const Quat worldRotation = transform_.rotation();
    const Vec3 worldScale = transform_.lossyScale();

    std::unique_ptr<SceneObject> self;
    if (parent_) {
        auto& siblings = parent_->children_;
        auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == this; });
        // The pointer is moved out before the erase, which would otherwise destroy this object in
        // the middle of its own method.
        self = std::move(*it);
        siblings.erase(it);
    } else {
        self = scene_->detachRoot(*this);
    }
    if (parent) {
        parent->children_.push_back(std::move(self));
        parent_ = parent;
        transform_.parent_ = &parent->transform_;
        if (parent->scene_ != scene_)
            moveTreeToScene(*parent->scene_);
    } else {
        parent_ = nullptr;
        transform_.parent_ = nullptr;
        scene_->adoptRoot(std::move(self));
    }
    if (keepWorldPose) {
        transform_.setPosition(worldPosition);
        transform_.setRotation(worldRotation);
        transform_.setLocalScale(parent ? divideScale(worldScale, parent->transform_.lossyScale()) : worldScale);
    }
    Engine::CallScope scope(*engine_);
    engine_->refreshActivity(*this);
}

SceneObject& SceneObject::createChild(std::string name) {
    requireUsable("createChild");
    std::unique_ptr<SceneObject> child(new SceneObject(*engine_, *scene_, std::move(name)));
    SceneObject& ref = *child;
    child->parent_ = this;
    child->transform_.parent_ = &transform_;
    // activeSelf_ starts true, so a new child is active exactly when its parent is.
    child->activeInHierarchy_ = activeInHierarchy_;
    children_.push_back(std::move(child));
    return ref;
}

void SceneObject::attachComponent(std::unique_ptr<Component> component) {
    Component& c = *component;
    c.object_ = this;
    components_.push_back(std::move(component));
    engine_->registerComponent(c);
    Engine::CallScope scope(*engine_);
    engine_->reconcile(c);
}

void SceneObject::destroy() {
    if (!engine_->checkMainThread("destroy")) return;
    if (destroying()) return;
    struct Mark {
        static void tree(SceneObject& o) {
            o.destroyPending_ = true;
            for (auto& c : o.children_) tree(*c);
        }
    };
    // The whole subtree reads as destroying() at once, though it lives until the queue is worked.
    // The queue takes the id, not a pointer, as the node may be destroyed earlier.
    Mark::tree(*this);
    engine_->queueDestroy(id_, true);
}

void SceneObject::destroyImmediate() {
    if (!engine_->checkMainThread("destroyImmediate")) return;
    Engine::CallScope scope(*engine_);
    engine_->destroyObjectNow(*this);
}

void SceneObject::keepAcrossLoads() {
    if (!engine_->checkMainThread("keepAcrossLoads")) return;
    SceneObject& top = root();
    Scene& kept = engine_->keptScene();
    if (top.scene_ == &kept || top.dying_) return;
    // Detaching needs the old scene_, so the tree is given the new one only afterwards.
    kept.adoptRoot(top.scene_->detachRoot(top));
    top.moveTreeToScene(kept);
}

bool SceneObject::keptAcrossLoads() const { return scene_ == &engine_->keptScene(); }

}  // namespace pagepop::engine
