/*
 * Checks MoveAnimation by the position of an element after a known number of frames. Each request
 * steps once inside the call, using the frame time given to warmUp, and then once a frame until a
 * step finds the element at its target. A new request replaces the running one and goes on from
 * the current position, whereas targets are measured from the recorded rest position.
 */
#include "AnimationTest.hpp"

namespace pagepop::app::test {

using namespace pagepop::engine;
namespace {

// Rest (0, 0); at speed 5 the element moves 500 units a second, 62.5 a frame of 0.125 s.
class Move : public AnimationTest {
protected:
    // There is no warmUp here, because the tests differ in the frame time they need for the step
    // inside the call.
    Move() {
        obj = &element("panel");
        move = &obj->addComponent<MoveAnimation>();
        activate(*obj);
    }
    SceneObject* obj;
    MoveAnimation* move;
};

TEST_F(Move, TwoHundredFiftyUnitsTakeHalfASecondPlusTheFrameThatSeesArrival) {
    move->distance = {250, 0};
    // With a frame time of 0 the step inside the call covers nothing, so the distance is made by
    // frames alone: 3 x 62.5 = 187.5, the fourth reaches 250 and the fifth ends the move.
    warmUp(0.0f);
    move->moveToDistanceSet();
    EXPECT_TRUE(move->isPlaying());
    frames(3, 0.125f);
    EXPECT_NEAR(position(*obj).x, 187.5f, 1e-3);
    frames(1, 0.125f);
    EXPECT_EQ(position(*obj).x, 250.0f);
    EXPECT_TRUE(move->isPlaying());
    frames(1, 0.125f);
    EXPECT_FALSE(move->isPlaying());
    EXPECT_EQ(position(*obj).x, 250.0f);
}

TEST_F(Move, TargetsOfTheThreeOperations) {
    struct Case {
        const char* name;
        Vec2 rest;
        Vec2 configured;
        void (*start)(MoveAnimation&);
        Vec2 target;
    };
    const Case cases[] = {
        {"configured offset", {10, 20}, {-30, 5}, [](MoveAnimation& m) { m.moveToDistanceSet(); }, {-20, 25}},
        {"offset given", {10, 20}, {-30, 5}, [](MoveAnimation& m) { m.moveToDistanceSet({100, -100}); }, {110, -80}},
        {"back to rest", {10, 20}, {-30, 5}, [](MoveAnimation& m) { m.moveToDefaultPos(); }, {10, 20}},
        {"unset offset means rest", {10, 20}, {0, 0}, [](MoveAnimation& m) { m.moveToDistanceSet(); }, {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting away from the rest position shows that offsets are added to the rest: (10, 20)
        // + (-30, 5) gives (-20, 25), wherever the element stands.
        setPosition(*obj, {300, 300});
        move->setDefaultPosition(c.rest);
        move->distance = c.configured;
        warmUp(0.125f);
        c.start(*move);
        framesUntil([&] { return !move->isPlaying(); }, 0.125f, 100);
        EXPECT_EQ(position(*obj).x, c.target.x);
        EXPECT_EQ(position(*obj).y, c.target.y);
    }
}

TEST_F(Move, AMoveWithinReachOfItsTargetFinishesInItsFirstStep) {
    setPosition(*obj, {0.05f, 0.05f});
    // A step of length 0 cannot close the gap of about 0.07 units, so the move ends by a tolerance
    // and then sets the exact target.
    warmUp(0.0f);  // even without any reach
    move->moveToDefaultPos();
    EXPECT_FALSE(move->isPlaying());
    EXPECT_EQ(position(*obj).x, 0.0f);
    EXPECT_EQ(move->routineCount(), 0u);
}

TEST_F(Move, TheNewestRequestTurnsTheElementBackFromWhereItIs) {
    move->distance = {500, 0};
    warmUp(0.125f);
    move->moveToDistanceSet();
    frames(3, 0.125f);
    EXPECT_NEAR(position(*obj).x, 250.0f, 1e-3);
    move->moveToDefaultPos();
    EXPECT_NEAR(position(*obj).x, 187.5f, 1e-3);
    // A single routine shows that the old move was replaced; two would pull the element both ways.
    EXPECT_EQ(move->routineCount(), 1u);
    frames(2, 0.125f);
    EXPECT_TRUE(move->isPlaying());
    frames(1, 0.125f);
    EXPECT_EQ(position(*obj).x, 0.0f);
    EXPECT_TRUE(move->isPlaying());
    frames(1, 0.125f);
    EXPECT_FALSE(move->isPlaying());
}

TEST_F(Move, DeactivationEndsTheMoveAndLeavesPlayingSetUntilTheNextArrival) {
    move->distance = {500, 0};
    warmUp(0.125f);
    move->moveToDistanceSet();
    frames(1, 0.125f);
    obj->setActive(false);
    obj->setActive(true);
    frames(3, 0.125f);
    EXPECT_NEAR(position(*obj).x, 125.0f, 1e-3);
    // Arrival is what clears playing, so after a deactivation the flag stays set although no
    // routine moves the element.
    EXPECT_TRUE(move->isPlaying());
    move->moveToDefaultPos();
    framesUntil([&] { return !move->isPlaying(); }, 0.125f, 100);
    EXPECT_EQ(position(*obj).x, 0.0f);
}

}  // namespace
}  // namespace pagepop::app::test
