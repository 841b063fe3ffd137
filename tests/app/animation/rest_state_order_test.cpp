#include "AnimationTest.hpp"

namespace pagepop::app::test {

using namespace pagepop::engine;
namespace {

using pagepop::test::LogCapture;

// A swing configured before it is added, so that its first enabling already swings.
class HorizontalSwing : public SwingAnimation {
public:
    HorizontalSwing() { direction = SwingDirection::HORIZONTAL; }
};

struct OrderCase {
    const char* name;
    bool controllerFirst;
    bool buildActive;  // components added to an active element, each created as it is added
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

const OrderCase kOrderCases[] = {
    {"controller_then_swing_activated_after", true, false},
    {"swing_then_controller_activated_after", false, false},
    {"controller_then_swing_on_active_element", true, true},
    {"swing_then_controller_on_active_element", false, true},
};

class RestStateOrder : public AnimationTest, public ::testing::WithParamInterface<OrderCase> {};

// The element rests at (40, 60) with scale 1.5: a swing computed from an unrecorded rest
// state would head for (-10, 0) instead of (30, 60).
TEST_P(RestStateOrder, TheControllerRecordsTheRestStateBeforeTheSwingComputesItsEnds) {
    const OrderCase& c = GetParam();
    SceneObject& o = element("swinger", {40, 60});
    o.transform().setLocalScale({1.5f, 1.5f, 1});
    if (c.buildActive) activate(o);
    SwingAnimation* swing = nullptr;
    if (c.controllerFirst) {
        o.addComponent<CanvasAnimation>();
        swing = &o.addComponent<HorizontalSwing>();
    } else {
        swing = &o.addComponent<HorizontalSwing>();
        o.addComponent<CanvasAnimation>();
    }
    if (!c.buildActive) activate(o);

    EXPECT_VEC2_NEAR(swing->defaultPosition(), 40, 60, 0);
    EXPECT_VEC2_NEAR(swing->defaultScale(), 1.5f, 1.5f, 0);
    EXPECT_FALSE(swing->waitingForRestState());
    EXPECT_EQ(swing->routineCount(), 1u) << "exactly one swing for one enabling";
    frames(1, 0.025f);
    EXPECT_VEC2_NEAR(position(o), 37.5f, 60, 1e-5);
    frames(4, 0.025f);
    EXPECT_VEC2_NEAR(position(o), 30, 60, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(AddOrders, RestStateOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(RestStateOrder, ASwingWithoutAControllerWaitsAndSaysSoBeforeTheFirstFrame) {
    SceneObject& o = element("swinger", {40, 60});
    activate(o);
    LogCapture log;
    auto& swing = o.addComponent<HorizontalSwing>();
    EXPECT_TRUE(swing.waitingForRestState());
    EXPECT_EQ(swing.routineCount(), 0u);
    frames(1, 0.025f);
    EXPECT_TRUE(log.contains(LogKind::Error, "has no CanvasAnimation"));
    EXPECT_VEC2_NEAR(position(o), 40, 60, 0);
    // Disabling without a recorded rest state leaves the element where it is.
    o.transform().setLocalScale({2, 2, 2});
    swing.setEnabled(false);
    EXPECT_VEC2_NEAR(position(o), 40, 60, 0);
    EXPECT_EQ(scale(o).x, 2.0f);
    swing.setEnabled(true);
    // A controller added later records the rest state then, and the swing starts.
    setPosition(o, {10, 20});
    o.addComponent<CanvasAnimation>();
    EXPECT_FALSE(swing.waitingForRestState());
    frames(1, 0.025f);
    EXPECT_VEC2_NEAR(position(o), 7.5f, 20, 1e-5);
}

TEST_F(RestStateOrder, TheRestStateIsRecordedOnceOnCreationForEveryKind) {
    SceneObject& o = element("all", {12, -7});
    o.transform().setLocalScale({2, 3, 1});
    o.transform().setLocalEulerAngles({20, 40, 0});
    auto& slide = o.addComponent<SlideAnimation>();
    auto& bounce = o.addComponent<BounceAnimation>();
    auto& swing = o.addComponent<SwingAnimation>();
    auto& move = o.addComponent<MoveAnimation>();
    auto& flip = o.addComponent<FlipAnimation>();
    o.addComponent<CanvasAnimation>();
    activate(o);
    EXPECT_VEC2_NEAR(slide.defaultPosition(), 12, -7, 0);
    EXPECT_VEC2_NEAR(move.defaultPosition(), 12, -7, 0);
    EXPECT_VEC2_NEAR(swing.defaultPosition(), 12, -7, 0);
    EXPECT_VEC2_NEAR(bounce.defaultScale(), 2, 3, 0);
    EXPECT_VEC2_NEAR(swing.defaultScale(), 2, 3, 0);
    EXPECT_VEC2_NEAR(flip.defaultRotation(), 20, 40, 1e-4);
    // Later layout changes are not picked up.
    setPosition(o, {100, 100});
    o.setActive(false);
    o.setActive(true);
    EXPECT_VEC2_NEAR(slide.defaultPosition(), 12, -7, 0);
}

}  // namespace
}  // namespace pagepop::app::test
