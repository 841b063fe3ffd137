/*
 * Follows SwingAnimation as it moves a position, scale or angle between two ends around a rest
 * value. The fixture's make builds the element with its controller, startSwing adds a routine, and
 * each engine frame then steps it. A stop is a request that the routine acts on in a later frame,
 * while disabling ends the swing at once. The table covers the four directions, and the other
 * tests cover holding, delay, several routines, enabling and a swing without a controller.
 */
#include "AnimationTest.hpp"

namespace pagepop::app::test {

using namespace pagepop::engine;
namespace {

using pagepop::test::LogCapture;

// An element with a controller and a swing; distance 10 and speed 0.1 as made, no delay.
class Swing : public AnimationTest {
protected:
    SwingAnimation& make(Vec2 restPosition = {}, Vec2 restScale = {1, 1}, bool withBounce = false) {
        obj = &element("swinger", restPosition);
        obj->transform().setLocalScale({restScale.x, restScale.y, 1});
        if (withBounce) obj->addComponent<BounceAnimation>();
        controller = &obj->addComponent<CanvasAnimation>();
        swing = &obj->addComponent<SwingAnimation>();
        activate(*obj);
        return *swing;
    }
    // These stay null until make is called, so a test that uses them has to call it first.
    SceneObject* obj = nullptr;
    CanvasAnimation* controller = nullptr;
    SwingAnimation* swing = nullptr;
};

// How far the swung property of `o` is from `end`: units, scale units or degrees.
float positionGap(const SceneObject& o, Vec3 end) {
    return Vec2::distance(o.getComponent<RectTransform>()->anchoredPosition(), {end.x, end.y});
}
float scaleGap(const SceneObject& o, Vec3 end) {
    const Vec3 s = o.transform().localScale();
    return Vec2::distance({s.x, s.y}, {end.x, end.y});
}
// Compares rotations and not Euler angles, so -10 and 350 degrees count as the same.
float rotationGap(const SceneObject& o, Vec3 end) { return Quat::angle(o.transform().rotation(), Quat::fromEuler(end)); }

struct SwingCase {
    const char* name;
    SwingDirection direction;
    Vec2 restPosition;
    Vec2 restScale;
    float (*gap)(const SceneObject&, Vec3);
    Vec3 rest, first, second;
    // One frame at the first end sees the arrival and does not move, so the second arrival is 4 +
    // 1 + 8 = 13. For the scale, the diagonal of 0.1 by 0.1 is 0.141 long, which takes 6 steps of
    // 0.025, and 6 + 1 + 12 = 19.
    int firstArrival, secondArrival;  // frames of 0.025 s whose step lands on each end
};
void PrintTo(const SwingCase& c, std::ostream* os) { *os << c.name; }

// Position and rotation: 2.5 units (degrees) a frame, 4 steps to the first end, 8 to the
// second. Scale: 0.025 a frame along the diagonal, 6 steps and then 12.
const SwingCase kSwingCases[] = {
    {"horizontal", SwingDirection::HORIZONTAL, {0, 0}, {1, 1}, positionGap, {0, 0, 0}, {-10, 0, 0}, {10, 0, 0}, 4, 13},
    {"vertical", SwingDirection::VERTICAL, {5, 7}, {1, 1}, positionGap, {5, 7, 0}, {5, -3, 0}, {5, 17, 0}, 4, 13},
    {"to_screen", SwingDirection::TO_SCREEN, {0, 0}, {1, 1}, scaleGap, {1, 1, 0}, {0.9f, 0.9f, 0}, {1.1f, 1.1f, 0}, 6,
     19},
    {"rotation", SwingDirection::ROTATION, {0, 0}, {1, 1}, rotationGap, {0, 0, 0}, {0, 0, -10}, {0, 0, 10}, 4, 13},
};

class SwingTable : public Swing, public ::testing::WithParamInterface<SwingCase> {};

TEST_P(SwingTable, GoesToTheFirstEndThenTheSecondAndBackUntilStopped) {
    const SwingCase& c = GetParam();
    make(c.restPosition, c.restScale);
    warmUp(0.025f);
    swing->startSwing(c.direction);
    int at = 0;
    // Takes frame numbers counted from the start of the swing, so calls have to go forward.
    const auto to = [&](int frame) {
        frames(frame - at, 0.025f);
        at = frame;
    };
    to(c.firstArrival - 1);
    EXPECT_GT(c.gap(*obj, c.first), 1e-3f);
    to(c.firstArrival);
    EXPECT_LT(c.gap(*obj, c.first), 1e-4f);
    to(c.firstArrival + 1);
    EXPECT_LT(c.gap(*obj, c.first), 1e-4f) << "the frame that sees arrival does not move";
    to(c.secondArrival - 1);
    EXPECT_GT(c.gap(*obj, c.second), 1e-3f);
    to(c.secondArrival);
    EXPECT_LT(c.gap(*obj, c.second), 1e-4f);
    // Measured at the second end, so this is the full distance between the two ends.
    const float span = c.gap(*obj, c.first);
    // The first of these two frames sees the arrival, the second takes the first step back.
    to(c.secondArrival + 2);
    EXPECT_GT(c.gap(*obj, c.second), 1e-3f);
    EXPECT_LT(c.gap(*obj, c.first), span) << "heading back";
    swing->stopAnimation();
    // The stop needs one more frame, in which the routine restores the rest value and ends.
    to(c.secondArrival + 3);
    EXPECT_LT(c.gap(*obj, c.rest), 1e-4f);
    EXPECT_EQ(swing->routineCount(), 0u);
    if (c.direction == SwingDirection::TO_SCREEN) {
        // The swing writes the scale with z 0, although make set it to 1.
        EXPECT_EQ(scale(*obj).z, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, SwingTable, ::testing::ValuesIn(kSwingCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Swing, HoldsStillWhileTheControllerPlaysAndResumesTowardTheSameEnd) {
    make({}, {1, 1}, /*withBounce=*/true);
    controller->bounceAnimation()->speed = 1;
    warmUp(0.025f);
    swing->startSwing(SwingDirection::HORIZONTAL);
    frames(2, 0.025f);
    EXPECT_NEAR(position(*obj).x, -5.0f, 1e-5);
    controller->bounceIn(false, false);
    const int held = framesUntil([&] { return !controller->isPlaying(); }, 0.025f, 200);
    // Makes sure that the hold lasted long enough for the unchanged position to mean something; a
    // free swing would have moved 2.5 a frame.
    EXPECT_GT(held, 10);
    EXPECT_NEAR(position(*obj).x, -5.0f, 1e-5);
    frames(1, 0.025f);
    EXPECT_NEAR(position(*obj).x, -7.5f, 1e-5);
}

TEST_F(Swing, AStopDuringTheDelayPutsTheRestValueBackWithoutMoving) {
    make({3, 4});
    swing->delaySecond = 0.5f;
    setPosition(*obj, {50, 50});
    warmUp(0.125f);
    swing->startSwing(SwingDirection::HORIZONTAL);
    swing->stopAnimation();
    // The delay of 0.5 s is four frames of 0.125 s. The stop is not noticed before it is over, so
    // three frames leave the element at 50, 50 and the fourth puts it at rest.
    frames(3, 0.125f);
    EXPECT_VEC2_NEAR(position(*obj), 50, 50, 0);
    frames(1, 0.125f);
    EXPECT_VEC2_NEAR(position(*obj), 3, 4, 0);
    EXPECT_EQ(swing->routineCount(), 0u);
}

TEST_F(Swing, EachStartAddsARoutineAndAStopThenStartKeepsTheOldOne) {
    make();
    warmUp(0.025f);
    swing->startSwing(SwingDirection::HORIZONTAL);
    swing->startSwing(SwingDirection::HORIZONTAL);
    frames(1, 0.025f);
    EXPECT_NEAR(position(*obj).x, -5.0f, 1e-5) << "two routines step the same position";
    // No frame runs between the stop and the next start, so the routines never see the request:
    // both go on, from -5 to -10.
    swing->stopAnimation();
    swing->startSwing(SwingDirection::NONE);  // clears the stop, starts nothing
    frames(1, 0.025f);
    EXPECT_EQ(swing->routineCount(), 2u);
    EXPECT_NEAR(position(*obj).x, -10.0f, 1e-5);
}

TEST_F(Swing, EnablingStartsTheConfiguredDirectionAndNoneStartsNothing) {
    make();
    // The direction is still NONE here, so becoming active starts no routine.
    obj->setActive(false);
    obj->setActive(true);
    EXPECT_EQ(swing->routineCount(), 0u);
    swing->direction = SwingDirection::VERTICAL;
    swing->setEnabled(false);
    swing->setEnabled(true);
    EXPECT_EQ(swing->routineCount(), 1u);
}

TEST_F(Swing, DisablingRestoresPositionAndScaleButNotTheAngle) {
    make({3, 4}, {1, 1});
    warmUp(0.025f);
    swing->startSwing(SwingDirection::ROTATION);
    frames(2, 0.025f);
    // Moves position and scale away from rest, although this swing only turns, to show that
    // disabling restores both whatever the direction.
    setPosition(*obj, {50, 60});
    obj->transform().setLocalScale({2, 2, 2});
    swing->setEnabled(false);
    EXPECT_VEC2_NEAR(position(*obj), 3, 4, 0);
    EXPECT_EQ(scale(*obj).x, 1.0f);
    EXPECT_EQ(scale(*obj).z, 0.0f);
    // Two frames of 2.5 degrees have been made, and the angle stays there.
    EXPECT_LT(rotationGap(*obj, {0, 0, -5}), 1e-3f);
}

TEST_F(Swing, DeactivationEndsTheSwingAndRestoresThePosition) {
    make({3, 4});
    warmUp(0.025f);
    swing->startSwing(SwingDirection::HORIZONTAL);
    frames(2, 0.025f);
    obj->setActive(false);
    EXPECT_EQ(swing->routineCount(), 0u);
    EXPECT_VEC2_NEAR(position(*obj), 3, 4, 0);
}

TEST_F(Swing, WithoutAControllerTheSwingFailsAtItsFirstStepWithAnError) {
    SceneObject& lone = element("lone");
    auto& s = lone.addComponent<SwingAnimation>();
    activate(lone);
    LogCapture log;
    s.setDefaultPosition({0, 0});
    s.startSwing(SwingDirection::HORIZONTAL);
    // The error appears in the log and does not leave the frame as an exception; the routine ends
    // and the element has not moved.
    frames(2, 0.025f);
    EXPECT_TRUE(log.contains(LogKind::Exception, "needs a CanvasAnimation"));
    EXPECT_EQ(s.routineCount(), 0u);
    EXPECT_VEC2_NEAR(position(lone), 0, 0, 0);
}

}  // namespace
}  // namespace pagepop::app::test
