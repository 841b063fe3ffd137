/*
 * Keeps the list of registered targets, feeds camera pictures to a planar tracker and tells the
 * targets the outcome. registerTarget adds to the database and to entries_; onUpdate then runs
 * track, which fills observations_, and notify, which hands them out. The tracker is built on the
 * database, so whatever changes the database drops the tracker first, and track makes a new one
 * when it next has a picture. An entry carries two numbers: an id that stays for its registration,
 * and a database index that a rebuild may change.
 */
#include "platform/camera/TrackingDriver.hpp"

#include "engine/core/AppInfo.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Settings.hpp"
#include "engine/core/SingleInstance.hpp"
#include "engine/render/Camera.hpp"
#include "platform/camera/CameraDevice.hpp"
#include "platform/camera/ImageTargetBehaviour.hpp"
#include "platform/tracker/ImageTargetDatabase.hpp"
#include "platform/tracker/PlanarTracker.hpp"

#include <algorithm>

namespace pagepop::platform {

using namespace pagepop::engine;

namespace {

using Instance = SingleInstance<TrackingDriver>;

bool sameIntrinsics(const CameraIntrinsics& a, const CameraIntrinsics& b) {
    return a.fx == b.fx && a.fy == b.fy && a.cx == b.cx && a.cy == b.cy && a.width == b.width && a.height == b.height;
}

// Copied element by element, so the two types may store their rows and columns in different
// orders.
Mat4 toMat4(const cv::Matx44f& m) {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r.element(row, col) = m(row, col);
    return r;
}

}  // namespace

TrackingDriver::TrackingDriver() = default;
TrackingDriver::~TrackingDriver() = default;

TrackingDriver& TrackingDriver::instance() { return Instance::get("AR Tracking"); }

TrackingDriver* TrackingDriver::existing() { return Instance::existing(); }

std::filesystem::path TrackingDriver::cacheFolder() {
    try {
        return AppInfo::dataFolder() / "cache" / "image-targets";
    } catch (const std::exception& e) {
        Log::warning(std::string("image targets are not cached: ") + e.what());
        return {};
    }
}

// A driver that loses the claim keeps claimed_ false, so its remaining callbacks neither start the
// camera, nor track, nor forget the instance that holds the claim.
void TrackingDriver::onCreate() {
    if (!Instance::claim(*this)) {
        Log::warning("a second tracking driver on '" + name() + "' removes itself");
        destroy();
        return;
    }
    claimed_ = true;
    setFramePhase(FramePhase::Sensors);
}

void TrackingDriver::onStart() {
    if (!claimed_ || !Settings::global().booleanOr("camera.autoStart", true)) return;
    CameraDevice& device = CameraDevice::instance();
    if (!device.running() && device.sourceConfigured()) device.start();
}

void TrackingDriver::onUpdate() {
    if (!claimed_) return;
    track();
    notify();
}

void TrackingDriver::onDestroy() {
    for (const Entry& e : entries_)
        if (ImageTargetBehaviour* t = e.target.get()) t->targetId_ = -1;
    entries_.clear();
    // The tracker was built on *db_, so it goes first.
    tracker_.reset();
    db_.reset();
    observations_.clear();
    if (claimed_) Instance::forget();
}

bool TrackingDriver::isRegistered(const ImageTargetBehaviour& target) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.target.get() == &target; });
}

std::size_t TrackingDriver::targetCount() const { return entries_.size(); }

bool TrackingDriver::registerTarget(ImageTargetBehaviour& target) {
    if (!engine().checkMainThread("TrackingDriver::registerTarget")) return false;
    if (isRegistered(target)) return true;
    const std::string name = target.targetName.empty() ? target.name() : target.targetName;
    if (target.printMasterPath.empty()) {
        Log::warning("image target '" + name + "' on '" + target.name() + "' has no print master and is not tracked");
        return false;
    }
    if (!(target.printedWidthMm > 0)) {
        Log::error("image target '" + name + "' on '" + target.name() + "' has no printed width and is not tracked");
        return false;
    }
    // The detection worker reads the database; it must be gone before the database grows.
    tracker_.reset();
    if (!db_) db_ = std::make_unique<ImageTargetDatabase>(cacheFolder());
    int index = -1;
    try {
        index = db_->add(name, target.printMasterPath, target.printedWidthMm);
    } catch (const std::exception& e) {
        Log::error("image target '" + name + "' on '" + target.name() + "' is not tracked: " + e.what());
        return false;
    }
    lastFromCache_ = db_->lastAddFromCache();
    Entry e;
    e.target = Handle<ImageTargetBehaviour>(target);
    // Ids count up and are not reused, which lets notify tell a new registration from an old one
    // of the same component.
    e.id = nextId_++;
    e.index = index;
    e.name = name;
    e.master = target.printMasterPath;
    e.widthMm = target.printedWidthMm;
    target.targetId_ = e.id;
    entries_.push_back(std::move(e));
    return true;
}

// The tracker and database stay as they are until the next track, so a target may leave in the
// midst of notify, which works on its copies.
void TrackingDriver::unregisterTarget(ImageTargetBehaviour& target) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.target.get() == &target; });
    if (it == entries_.end()) return;
    target.targetId_ = -1;
    entries_.erase(it);
    // The database cannot drop one target; it is built again from the cache before the next tracking.
    rebuild_ = true;
}

// Gives the remaining entries new indices in a fresh database while their ids stay. The old
// observations are dropped because their ids are indices into the old database.
void TrackingDriver::rebuildDatabase() {
    rebuild_ = false;
    tracker_.reset();
    observations_.clear();
    if (entries_.empty()) {
        db_.reset();
        return;
    }
    auto db = std::make_unique<ImageTargetDatabase>(cacheFolder());
    for (auto it = entries_.begin(); it != entries_.end();) {
        try {
            it->index = db->add(it->name, it->master, it->widthMm);
            ++it;
        } catch (const std::exception& e) {
            Log::error("image target '" + it->name + "' is no longer tracked: " + e.what());
            if (ImageTargetBehaviour* t = it->target.get()) t->targetId_ = -1;
            it = entries_.erase(it);
        }
    }
    db_ = std::move(db);
}

void TrackingDriver::track() {
    CameraDevice& device = CameraDevice::instance();
    device.update(Camera::main(engine()));
    // Must come before the tracker is used, since the old database still holds targets that have
    // left.
    if (rebuild_) rebuildDatabase();
    if (device.startCount() != seenStarts_) {
        // A new stream: nothing of the old one carries over.
        seenStarts_ = device.startCount();
        observations_.clear();
        if (tracker_) tracker_->reset();
    }
    // Clearing matters here: notify still runs this frame and would report the old poses as
    // current.
    if (!device.running() || !device.hasPicture() || !db_ || db_->size() == 0) {
        observations_.clear();
        return;
    }
    const CameraIntrinsics& k = device.intrinsics();
    // Made here on demand, as registerTarget and rebuildDatabase both discard it.
    if (!tracker_) {
        PlanarTracker::Options options;
        options.detectionOnWorker = Settings::global().booleanOr("tracking.detectionOnWorker", false);
        tracker_ = std::make_unique<PlanarTracker>(*db_, k, options);
        trackerK_ = k;
    } else if (!sameIntrinsics(k, trackerK_)) {
        tracker_->setIntrinsics(k);
        tracker_->reset();
        trackerK_ = k;
    }
    observations_ = tracker_->process(device.frame().bgr, device.frame().timestamp);
}

// Page-in-camera on the right, camera-in-world on the left: a page point goes to camera space
// first, then to the world. Without a main camera the pose stays in camera space.
Mat4 TrackingDriver::worldPose(const TargetObservation& observation) const {
    const Mat4 pose = toMat4(observation.pose);
    const Camera* camera = Camera::main(engine());
    if (!camera) return pose;
    // The camera's scale does not stretch what it sees.
    return Mat4::trs(camera->transform().position(), camera->transform().rotation(), Vec3::one()) * pose;
}

void TrackingDriver::notify() {
    // Targets may come and go from inside the notifications; work on copies.
    const std::vector<Entry> entries = entries_;
    const std::vector<TargetObservation> observations = observations_;
    auto live = [](const Entry& e) -> ImageTargetBehaviour* {
        ImageTargetBehaviour* t = e.target.get();
        // Checked right before each call, because an earlier notification may have destroyed,
        // unregistered or disabled the target. The id test catches the second: it is -1 by then,
        // or a newer number after registering again.
        return t && t->targetId_ == e.id && t->isActiveAndEnabled() ? t : nullptr;
    };
    // Failure goes to all live targets first, so a tracked one gets both calls in one frame and
    // the success stands last.
    for (const Entry& e : entries)
        if (ImageTargetBehaviour* t = live(e)) engine().guarded("OnTrackFail", *t, [t] { t->OnTrackFail(); });
    for (const TargetObservation& o : observations) {
        const Mat4 pose = worldPose(o);
        for (const Entry& e : entries) {
            // The observation's id is the database index, not the entry's id: an entry with index
            // 2 and id 5 matches o.id 2 and is told "5".
            if (e.index != o.id) continue;
            ImageTargetBehaviour* t = live(e);
            if (!t) continue;
            const std::string id = std::to_string(e.id);
            engine().guarded("OnTrackSuccess", *t, [&] { t->OnTrackSuccess(id, e.name, pose); });
        }
    }
}

}  // namespace pagepop::platform
