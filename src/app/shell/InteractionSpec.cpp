/*
 * Reads the "interaction" object of a scene file into optional settings and later turns those
 * settings into components. fromJson checks keys and values and leaves a control unset when its
 * key is missing. applyToModel then works on one model root: it measures the meshes below it, adds
 * one box collider and attaches the turning and dragging components that were asked for.
 * applyToScene makes the separate object for the pinch zoom.
 */
#include "app/shell/InteractionSpec.hpp"

#include <array>
#include <string_view>

#include "app/interaction/AutoRotateObject.hpp"
#include "app/interaction/PinchZoom.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/render/BoxCollider.hpp"
#include "engine/render/MeshFilter.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

using nlohmann::json;

// The position in `names` is cast straight to the enumerator, so the array must list the names in
// the order of the enumeration's values. Matching is exact, including case. The function has no
// return after fail, so it relies on fail throwing.
template <class E, std::size_t N>
E enumValue(const JsonFields& r, const json& v, const std::string& field, const std::array<std::string_view, N>& names) {
    const std::string s = r.text(v, field);
    for (std::size_t i = 0; i < N; ++i)
        if (s == names[i]) return static_cast<E>(i);
    std::string all;
    for (const auto n : names) all += (all.empty() ? "" : ", ") + std::string(n);
    r.fail(field, "must be one of " + all);
}

// The model's meshes in the root's own space, so the collider turns with the model.
void collectBounds(const SceneObject& o, const Mat4& rootFromWorld, Bounds& box, bool& any) {
    // An object without a mesh adds nothing itself, but its children are still visited below.
    if (const auto* mf = o.getComponent<MeshFilter>(); mf && mf->mesh()) {
        const Bounds b = mf->bounds();
        // Mesh space to world, then world to the root's space.
        const Mat4 toRoot = rootFromWorld * o.transform().localToWorldMatrix();
        // All eight corners are needed because a rotated child's box is no longer aligned with the
        // root's axes. The bits of `corner` pick the signs: 5 is binary 101, giving +x, -y, +z.
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 e = b.extents();
            const Vec3 p = b.center + Vec3{corner & 1 ? e.x : -e.x, corner & 2 ? e.y : -e.y, corner & 4 ? e.z : -e.z};
            const Vec3 q = toRoot.transformPoint(p);
            // The first corner replaces the caller's placeholder box; otherwise the placeholder
            // would widen the result.
            if (!any) box = Bounds{q, Vec3::zero()};
            box.encapsulate(q);
            any = true;
        }
    }
    for (const SceneObject* child : o.children()) collectBounds(*child, rootFromWorld, box, any);
}

}  // namespace

InteractionSpec InteractionSpec::fromJson(const JsonFields& r, const json& v, const std::string& field) {
    if (!v.is_object()) r.fail(field, "must be an object");
    r.onlyKeys(v, field, {"autoRotate", "drag", "pinchZoom"});
    InteractionSpec spec;
    // An empty object is enough to switch the turning on: {} keeps the defaults of AutoRotate,
    // speed 0.3 around HORIZONTAL.
    if (const auto a = v.find("autoRotate"); a != v.end()) {
        const std::string f = JsonFields::join(field, "autoRotate");
        if (!a->is_object()) r.fail(f, "must be an object");
        r.onlyKeys(*a, f, {"speed", "axis", "reversed", "stopWhenTouched", "tapToDoubleSpeed"});
        AutoRotate ar;
        if (const auto s = a->find("speed"); s != a->end()) ar.speed = r.floating(*s, JsonFields::join(f, "speed"));
        if (const auto s = a->find("axis"); s != a->end())
            ar.axis = enumValue<ArahPutar>(r, *s, JsonFields::join(f, "axis"),
                                           std::array<std::string_view, 3>{"HORIZONTAL", "VERTICAL", "VERTICAL_2"});
        if (const auto s = a->find("reversed"); s != a->end()) ar.reversed = r.boolean(*s, JsonFields::join(f, "reversed"));
        if (const auto s = a->find("stopWhenTouched"); s != a->end())
            ar.stopWhenTouched = r.boolean(*s, JsonFields::join(f, "stopWhenTouched"));
        if (const auto s = a->find("tapToDoubleSpeed"); s != a->end())
            ar.tapToDoubleSpeed = r.boolean(*s, JsonFields::join(f, "tapToDoubleSpeed"));
        spec.autoRotate = ar;
    }
    if (const auto d = v.find("drag"); d != v.end()) {
        const std::string f = JsonFields::join(field, "drag");
        if (!d->is_object()) r.fail(f, "must be an object");
        r.onlyKeys(*d, f, {"pivot"});
        // Set before the pivot is looked up, so "drag": {} means dragging around ROTATE_Y.
        spec.drag = RotatePivot::ROTATE_Y;
        if (const auto p = d->find("pivot"); p != d->end())
            spec.drag = enumValue<RotatePivot>(r, *p, JsonFields::join(f, "pivot"),
                                               std::array<std::string_view, 3>{"ROTATE_X", "ROTATE_Y", "ROTATE_Z"});
    }
    if (const auto p = v.find("pinchZoom"); p != v.end()) spec.pinchZoom = r.boolean(*p, JsonFields::join(field, "pinchZoom"));
    return spec;
}

void InteractionSpec::applyToModel(SceneObject& root) const {
    // Pinch zoom alone needs no collider on the model, so it does not count here.
    if (!autoRotate && !drag) return;
    // Stays in use when the model has no mesh at all, so the collider still gets a box.
    Bounds box{Vec3::zero(), Vec3::one()};
    bool any = false;
    collectBounds(root, root.transform().worldToLocalMatrix(), box, any);
    root.addComponent<BoxCollider>(box);
    if (autoRotate) {
        auto& a = root.addComponent<AutoRotateObject>();
        a.speed = autoRotate->speed;
        a.arahPutar = autoRotate->axis;
        a.isReversed = autoRotate->reversed;
        a.stopWhenTouched = autoRotate->stopWhenTouched;
        a.tapToDoubleSpeed = autoRotate->tapToDoubleSpeed;
    }
    if (drag) root.addComponent<Rotate>().rotatePivot = *drag;
}

// With pinchZoom false the scene gets no extra object.
void InteractionSpec::applyToScene(Scene& scene) const {
    if (pinchZoom) scene.createObject("PinchZoom").addComponent<PinchZoom>();
}

}  // namespace pagepop::app
