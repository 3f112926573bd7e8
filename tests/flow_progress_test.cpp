// Near misses, missions, achievements and the run's tally on the gameplay test scene: what pays, what
// is kept (the committed store, the game services' own file) and what the player is shown.
#include "flow/NearMiss.h"
#include "flow/Achievements.h"
#include "flow/DailyRoad.h"
#include "flow/Missions.h"
#include "flow/RunTally.h"
#include "flow/Toast.h"
#include "sdk/games.h"

#include "flow_gameplay_fixture.h"

namespace gameplay_test {
namespace {

// Extends the fixture's scene in memory. The field strings name an object by its path and, after a
// colon, a component on it, so "Canvas/Tally/Best:UIText" only works while the canvas tree built
// here keeps those names.
json progress_doc() {
    json doc = scene_doc();
    auto with = [](const char* name, const char* type, json fields) {
        return json{{"name", name}, {"components", json::array({{{"type", type}, {"fields", fields}}})}};
    };
    // A UIRect comes first in each UI object, then the extra components. Callers pass extra as an
    // array even for a single component, because the loop appends its elements one by one.
    auto ui = [](const char* name, json extra = json::array()) {
        json comps = json::array({{{"type", "UIRect"}, {"fields", {{"anchor_min", {0, 0}}, {"anchor_max", {1, 1}}, {"size_delta", {0, 0}}}}}});
        for (auto& c : extra) comps.push_back(c);
        return json{{"name", name}, {"components", comps}};
    };
    json text = json::array({{{"type", "UIText"}, {"fields", json::object()}}});
    json canvas = ui("Canvas", json::array({{{"type", "UICanvas"}, {"fields", json::object()}}}));
    json tally = ui("Tally");
    tally["children"] = json::array({ui("Best", text), ui("Distance", text), ui("Coins", text), ui("Near", text)});
    // Children are filled in before the object is put into its parent: the JSON library copies on
    // insertion, so a later change to toast or tally would not reach the canvas. The same holds
    // for the canvas and the document at the end.
    json toast = ui("Toast");
    toast["children"] = json::array({ui("Label", text)});
    canvas["children"] = json::array({ui("Pop", text), tally, toast});
    // Iterates by reference so that the managers land in doc itself. push_back on a missing
    // "children" key turns the null it finds into an array.
    for (auto& o : doc["objects"])
        if (o["name"] == "Managers") {
            // These numbers carry the near-miss test: a side gap of up to about 0.3 pays 2 coins,
            // and 2 * 2 = 4 in boost.
            o["children"].push_back(with("NearMiss", "NearMiss", {{"gap", 0.3}, {"coins", 2}, {"boostFactor", 2}, {"pop", "Canvas/Pop:UIText"}}));
            o["children"].push_back(with("Toast", "Toast", {{"panel", "Canvas/Toast"}, {"label", "Canvas/Toast/Label:UIText"}}));
            // A fixed seed makes the draw repeatable, so two loads of this scene can be compared
            // goal by goal.
            o["children"].push_back(with("Missions", "Missions", {{"seed", 24}}));
            o["children"].push_back(with("Achievements", "Achievements", json::object()));
            o["children"].push_back(with("RunTally", "RunTally",
                                         {{"panel", "Canvas/Tally"}, {"bestText", "Canvas/Tally/Best:UIText"},
                                          {"distanceText", "Canvas/Tally/Distance:UIText"}, {"coinsText", "Canvas/Tally/Coins:UIText"},
                                          {"nearMissText", "Canvas/Tally/Near:UIText"}}));
        }
    doc["objects"].push_back(canvas);
    return doc;
}

class ProgressTest : public GamePlayTest {
protected:
    // Returns void because ASSERT_TRUE needs that. A failed load leaves only this helper, not the
    // test that called it.
    void launch_progress() {
        ASSERT_TRUE(load_scene(progress_doc(), std::string(SWERVE_DATA_DIR) + "/scenes/progress_test.json"));
        run(2.0); // first frames; the sign-in lands, so the game services take requests
    }
    // A traffic car's stand-in beside the player's road, `gap` between their sides, a few units ahead.
    eng::Object* car_beside(float gap) {
        eng::Object* traffic = scene_->find("Traffic");
        eng::Object* car = scene_->create_object("Passed");
        car->set_parent(traffic);
        car->set_tag("Car");
        car->add_component<eng::BoxCollider2D>()->set_size({0.6f, 1.2f});
        auto* mine = player()->get_component<eng::BoxCollider2D>();
        float half_mine = mine->size().x / 2;
        eng::Vec3 p = player()->position();
        car->set_position({p.x + half_mine + 0.3f + gap, p.y + 4, 0});
        return car;
    }
    // The achievement requests the game services received for one achievement.
    static std::vector<json> requests_for(const char* key) {
        // Matches on the service's id, looked up from the game's key, and keeps the order of the
        // request list, so back() is the latest request. The result holds copies and stays valid
        // after the games() document is gone.
        std::vector<json> out;
        json all = games(); // kept: a loop over a part of the temporary would outlive it
        for (auto& r : all["requests"])
            if (r["id"] == Achievements::Id(key)) out.push_back(r);
        return out;
    }
    // Returns a pointer into the caller's vector, or null when the id is not listed. Keep the list
    // in a variable, and look the entry up again after assigning a new list to it.
    static const sdk::games::AchievementView* listed(const std::vector<sdk::games::AchievementView>& list, const char* key) {
        for (auto& a : list)
            if (a.id == Achievements::Id(key)) return &a;
        return nullptr;
    }
};

// All five cars are passed in one run, so coins, run count and events are compared as differences
// from a snapshot taken before each car.
TEST_F(ProgressTest, PassingCloseBesideATrafficCarPaysDoubledInBoost) {
    struct Case {
        const char* name;
        float gap; // world units between the two cars' sides
        bool boost;
        int paid;
    };
    // The limit is tested from both sides: 0.29 pays the plain 2 coins and 0.31 pays nothing. The
    // boost case sits well inside, so only the doubling decides its 4.
    const Case cases[] = {
        {"WellInside", 0.1f, false, 2},
        {"JustInsideTheLimit", 0.29f, false, 2},
        {"JustOutsideTheLimit", 0.31f, false, 0},
        {"NeighbouringLaneCentres", 0.4f, false, 0},
        {"Boosting", 0.2f, true, 4},
    };
    launch_progress();
    play();
    run(4.5);
    int heard = 0, heard_coins = 0;
    std::string pop_text;
    bool pop_shown = false;
    // The pop is read inside the event, not after it, which also pins an order: the label has to
    // be filled and visible by the time onNearMiss is raised. The lambda captures locals by
    // reference, so it must not be raised once they are gone.
    NearMiss::onNearMiss += [&](int32_t coins, eng::Vec3) {
        heard += 1;
        heard_coins += coins;
        eng::Object* pop = scene_->find("Canvas/Pop");
        pop_shown = pop->active_in_hierarchy();
        pop_text = pop->get_component<eng::UIText>()->text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int before = value_int("Coin"), count = NearMiss::inst->runCount, heard_before = heard;
        pc()->Set_Boost(c.boost ? 1.0f : 0.0f);
        eng::Object* car = car_beside(c.gap);
        run(1.5); // the player, several units a second faster, is past it
        // Without this check the cases that pay nothing would also succeed when the car was simply
        // not reached yet.
        ASSERT_LT(car->position().y, player()->position().y - 1.5f) << "not passed";
        EXPECT_FALSE(pc()->isDirty);
        EXPECT_EQ(value_int("Coin") - before, c.paid);
        EXPECT_EQ(NearMiss::inst->runCount - count, c.paid > 0 ? 1 : 0);
        EXPECT_EQ(heard - heard_before, c.paid > 0 ? 1 : 0);
        if (c.paid > 0) {
            EXPECT_TRUE(pop_shown);
            EXPECT_EQ(pop_text, "+" + std::to_string(c.paid));
        }
        // Each case gets a car of its own; the passed one is removed before the next is placed.
        // The wait matters for the last case too, as the pop must be gone when the loop ends.
        scene_->destroy(car);
        run(1.0); // the pop fades
    }
    // Three of the five cases pay: 2 + 2 + 4 = 8.
    EXPECT_EQ(heard_coins, 8);
    EXPECT_FALSE(scene_->find("Canvas/Pop")->active_in_hierarchy()) << "the +N goes away";
    // The coins were written with saving; the crash commits them with the run.
    pc()->Set_Boost(0);
    crash();
    run(0.1);
    EXPECT_EQ(committed("Coin"), std::to_string(value_int("Coin")));
    // The tally counts passes, not coins: the boosted one adds one like the others, which gives 3.
    EXPECT_EQ(RunTally::inst->nearMisses, 3);
}

// A saved text holds three goals as kind.level.progress, separated by commas, so "1.1.5" is kind 1
// at level 1 with progress 5. Three different kinds are required; a second level of the same kind
// does not make it a different goal.
TEST_F(ProgressTest, SavedMissionsAreReadOnlyWhenSound) {
    struct Case {
        const char* name;
        const char* saved;
        bool ok;
    };
    // Kinds run 0..8, levels 0..2; progress stays below the goal (DriveRun's first goal is 1,000, Runs' third 25).
    const Case cases[] = {
        {"ThreeGoals", "0.0.10,1.1.5,2.2.0", true},
        {"LastKindAndLevel", "8.2.24,0.0.0,1.0.0", true},
        {"KindPastTheLast", "9.0.0,0.0.0,1.0.0", false},
        {"LevelPastTheLast", "0.3.0,1.0.0,2.0.0", false},
        {"ProgressOneBelowTheGoal", "0.0.999,1.0.0,2.0.0", true},
        {"ProgressAtTheGoal", "0.0.1000,1.0.0,2.0.0", false},
        {"NegativeProgress", "0.0.-1,1.0.0,2.0.0", false},
        {"TwoGoals", "0.0.0,1.0.0", false},
        {"FourGoals", "0.0.0,1.0.0,2.0.0,3.0.0", false},
        {"TheSameKindTwice", "0.0.0,0.1.0,2.0.0", false},
        {"TrailingText", "0.0.0,1.0.0,2.0.0x", false},
        {"NotNumbers", "a.b.c,1.0.0,2.0.0", false},
    };
    launch_progress();
    Missions* m = Missions::inst;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases build on each other: a refused text must leave the last accepted one in place.
        // After "KindPastTheLast", for example, Saved() still gives "8.2.24,0.0.0,1.0.0". An
        // accepted text has to come back character for character.
        std::string before = m->Saved();
        EXPECT_EQ(m->Parse(c.saved), c.ok);
        EXPECT_EQ(m->Saved(), c.ok ? std::string(c.saved) : before) << "a refused one changes nothing";
    }
}

TEST_F(ProgressTest, TheFirstGoalsAreDrawnTheSameForEveryNewPlayerAndKeptAcrossStarts) {
    launch_progress();
    std::string first = Missions::inst->Saved();
    // One draw for each of the three slots; draws goes on counting when a finished goal is
    // replaced.
    EXPECT_EQ(Missions::inst->draws, 3);
    for (int s = 0; s < Missions::kSlots; ++s) EXPECT_EQ(Missions::inst->level[static_cast<size_t>(s)], 0) << "easy ones first";
    // Finishing the save first shows that the drawn goals were not merely waiting to be written:
    // the key is absent from the committed store.
    GV::Save_Finish();
    EXPECT_EQ(committed("Missions"), "(none)") << "nothing to keep before they move";
    // Another start draws the same three; once a run has moved them, they are kept as they are.
    const std::string label = std::string(SWERVE_DATA_DIR) + "/scenes/progress_test.json";
    // Loading the scene again stands for a new start on the same stored data. Missions::inst is
    // read afresh after each load rather than kept in a pointer.
    ASSERT_TRUE(load_scene(progress_doc(), label));
    run(0.1);
    EXPECT_EQ(Missions::inst->Saved(), first);
    play();
    run(4.5);
    crash();
    run(0.1);
    std::string moved = Missions::inst->Saved();
    EXPECT_NE(moved, first);
    EXPECT_EQ(committed("Missions"), moved);
    ASSERT_TRUE(load_scene(progress_doc(), label));
    run(0.1);
    EXPECT_EQ(Missions::inst->Saved(), moved);
}

TEST_F(ProgressTest, AGoalReachedPaysItsCoinsAndDrawsTheNextInItsPlace) {
    launch_progress();
    Missions* m = Missions::inst;
    // Drive 1,000 in one run, Make 6 near misses in one run, Play 3 runs; from the fifth goal drawn on.
    ASSERT_TRUE(m->Parse("0.0.0,2.0.0,8.0.2"));
    // With five goals already drawn, the replacement is the sixth, which is where the level is
    // expected to rise from 0 to 1.
    m->draws = 5;
    play();
    run(4.5);
    int coins = value_int("Coin");
    RunTally* tally = RunTally::inst;
    // Distance is set and Check() called with no frame in between, so the moving car cannot carry
    // 999 over the goal of 1,000.
    tally->distance = 999;
    m->Check();
    EXPECT_EQ(m->done, 0) << "one short";
    tally->distance = 1000;
    m->Check();
    EXPECT_EQ(m->done, 1);
    run(1.0 / 60);
    EXPECT_EQ(value_int("Coin") - coins, 20);
    EXPECT_EQ(RunTally::inst->coins, 0) << "a reward is not counted as coins gained in the run";
    // The new goal may repeat neither the kind just finished (0) nor those still held in the other
    // slots (2 and 8). Parse refuses a text with the same kind twice, so a repeat could not be
    // read back at the next start.
    EXPECT_NE(m->kind[0], 0);
    EXPECT_NE(m->kind[0], 2);
    EXPECT_NE(m->kind[0], 8);
    EXPECT_EQ(m->level[0], 1) << "the sixth goal asks for more";
    EXPECT_EQ(m->draws, 6);
    // Looks for a part of the label, so further text around the sentence does not matter.
    EXPECT_NE(scene_->find("Canvas/Toast/Label")->get_component<eng::UIText>()->text.find("Mission done: Drive 1,000 in one run"),
              std::string::npos);
    // The end of the run counts the third run of three and keeps the near misses' best; the crash commits.
    crash();
    run(0.1);
    // The third slot was saved at 2 of 3 runs; this crash makes it 3, so a second goal is done.
    EXPECT_EQ(m->done, 2);
    EXPECT_EQ(committed("MissionsDone"), "2");
    EXPECT_EQ(committed("Missions"), m->Saved());
    EXPECT_EQ(committed("Coin"), std::to_string(value_int("Coin")));
}

TEST_F(ProgressTest, ProgressAddsUpForTotalsAndKeepsTheBestRunOtherwise) {
    struct Case {
        const char* name;
        const char* saved; // slot 0 is the goal measured
        float first, second; // the two runs' scores
        int kept;
    };
    // Kind 0 keeps the larger of two runs, so 300 and 200 leave 300 in either order, while kind 5
    // adds them up to 500. The goals are far above these scores, so slot 0 is not finished and
    // replaced during the measurement. The other two slots are there because Parse wants three
    // goals.
    const Case cases[] = {
        {"BestRunKept", "0.2.0,2.0.0,3.0.0", 300, 200, 300},  // Drive 4,000 in one run
        {"LaterBetterRun", "0.2.0,2.0.0,3.0.0", 200, 300, 300},
        {"TotalAddsUp", "5.2.0,2.0.0,3.0.0", 300, 200, 500}, // Drive 30,000 in all
    };
    launch_progress();
    play();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Missions::inst->Parse(c.saved));
        for (float score : {c.first, c.second}) {
            run(0.5);
            // The score is set right before the crash so that the car has little time to add to
            // it. The 4.2 seconds afterwards let the crash play out to the game-over state before
            // Restart().
            GV::Set_Value("Score", GV::Float(score), false);
            crash();
            run(4.2);
            gpm()->Restart();
        }
        EXPECT_NEAR(Missions::inst->progress[0], c.kept, 20) << "the car drives on a few units before it crashes";
    }
}

TEST_F(ProgressTest, TheFirstRunUnlocksItsAchievementAndTheServiceKeepsIt) {
    launch_progress();
    play();
    run(4.5);
    crash();
    run(0.1);
    // Requests are looked at shortly after the crash; what the service made of them is read
    // further down, once it has had time to answer.
    auto first = requests_for("first_run");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["kind"], "progress");
    EXPECT_EQ(first[0]["percent"], 100.0);
    EXPECT_EQ(scene_->find("Canvas/Toast/Label")->get_component<eng::UIText>()->text, "Achievement unlocked: First run");
    // The hidden ones are revealed: reported at 0, still locked.
    auto revive = requests_for("revive");
    ASSERT_EQ(revive.size(), 1u);
    EXPECT_EQ(revive[0]["percent"], 0.0);
    run(0.5); // the service answers
    auto list = sdk::games::achievement_list();
    ASSERT_NE(listed(list, "first_run"), nullptr);
    EXPECT_TRUE(listed(list, "first_run")->unlocked);
    EXPECT_FALSE(listed(list, "revive")->hidden);
    EXPECT_FALSE(listed(list, "daily_done")->hidden);
    // One finished run is one step of 25. The second run below brings it to 2, which is the number
    // the new session has to find.
    EXPECT_EQ(listed(list, "runs_25")->steps, 1);
    EXPECT_EQ(listed(list, "runs_25")->goal, 25);
    // The game's own record is committed with the run, and a later run reports nothing twice.
    EXPECT_NE(committed("Awards").find("first_run=1"), std::string::npos);
    run(4.0);
    gpm()->Restart();
    run(4.5);
    crash();
    run(0.5);
    EXPECT_EQ(requests_for("first_run").size(), 1u);
    // The game services keep the progress in their own file: another session finds it there.
    sdk::shutdown();
    ASSERT_TRUE(sdk::start(sdk_, (dir_ / "sdk").string(), sdk::ClockMode::Virtual));
    list = sdk::games::achievement_list();
    EXPECT_TRUE(listed(list, "first_run")->unlocked);
    EXPECT_EQ(listed(list, "runs_25")->steps, 2);
}

TEST_F(ProgressTest, AnIncrementalOneUnlocksAtItsGoalAndNotOneStepBefore) {
    struct Case {
        const char* name;
        int before, near; // Close shave: ten near misses in all
        int steps, increment;
        bool unlocked;
    };
    // The increment sent is only what still fits under the goal of ten: 6 + 3 = 9 and 7 + 3 = 10
    // send all 3, but 9 + 3 would be 12, so steps stop at 10 and 1 is sent.
    const Case cases[] = {
        {"OneShort", 6, 3, 9, 3, false},
        {"ExactlyThere", 7, 3, 10, 3, true},
        {"PastIt", 9, 3, 10, 1, true},
    };
    launch_progress();
    play();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the game's own record at the case's starting count. first_run is included as
        // already earned, so that the crash does not report it as new.
        ASSERT_TRUE(Achievements::inst->Parse("first_run=1,near_10=" + std::to_string(c.before)));
        // Requests pile up over the cases, so each case checks for exactly one more than before.
        size_t asked = requests_for("near_10").size();
        std::string toast_before = scene_->find("Canvas/Toast/Label")->get_component<eng::UIText>()->text;
        run(4.5);
        // Set just before the crash, since the end of the run is when the count is added to the
        // total.
        NearMiss::inst->runCount = c.near;
        crash();
        run(0.1);
        // steps runs parallel to Catalogue(), so the position of the key there is the index into
        // it.
        size_t i = 0;
        for (; i < Achievements::Catalogue().size(); ++i)
            if (std::string(Achievements::Catalogue()[i].key) == "near_10") break;
        EXPECT_EQ(Achievements::inst->steps[i], c.steps);
        auto reqs = requests_for("near_10");
        ASSERT_EQ(reqs.size(), asked + 1);
        EXPECT_EQ(reqs.back()["kind"], "increment");
        EXPECT_EQ(reqs.back()["steps"], c.increment);
        // By the second case the service has been sent only 3 + 3 = 6 steps here, yet the toast is
        // expected: it follows the game's own record, not the service's sum. The search looks
        // every half second for at most 20 seconds, and the case that stays locked uses them all.
        bool toasted = false;
        for (int k = 0; k < 40 && !toasted; ++k) { // the toasts queue: look at each in turn
            toasted = scene_->find("Canvas/Toast/Label")->get_component<eng::UIText>()->text == "Achievement unlocked: Close shave";
            run(0.5);
        }
        EXPECT_EQ(toasted, c.unlocked);
        run(1.0);
        gpm()->Restart();
        (void)toast_before;
    }
}

TEST_F(ProgressTest, APurchaseARevivedRunAndTheDailyChallengeUnlockTheirs) {
    // Has to be set before the launch, so that no video is on offer from the start.
    sdk_.ads.fill_rate = 0; // no video: the revive is paid in coins
    launch_progress();
    // Enough for both the vehicle and the revive that follows.
    set_int("Coin", 1000);
    gpm()->OnSelectVehicle(0); // bought
    run(0.1);
    EXPECT_EQ(requests_for("first_purchase").size(), 1u);
    EXPECT_NE(committed("Awards").find("first_purchase=1"), std::string::npos) << "committed with the purchase";
    gpm()->OnGamePlay();
    run(4.5);
    crash();
    run(4.2);
    // Revive() is tried from the game-over state, so the test stops here if the wait after the
    // crash was too short.
    ASSERT_EQ(text("GameState"), "GG");
    gpm()->Revive(); // coins
    run(0.1);
    // back() is needed because the reveal at 0 percent is an earlier request for the same
    // achievement.
    EXPECT_EQ(requests_for("revive").back()["percent"], 100.0);
    ASSERT_TRUE(DailyRoad::onDailyDone) << "the daily road's attempts reach the achievements";
    // Raises the event directly instead of playing a daily run; the check before it makes sure
    // that something is subscribed.
    DailyRoad::onDailyDone();
    run(0.1);
    EXPECT_EQ(requests_for("daily_done").back()["percent"], 100.0);
    EXPECT_NE(committed("Awards").find("daily_done=1"), std::string::npos);
}

TEST_F(ProgressTest, TheTallyCountsTheRunAndCelebratesOnlyABetterScore) {
    struct Case {
        const char* name;
        float score, best;
        bool newBest;
    };
    // A best is new only when the score is strictly higher: 100 beats 99, but 100 against 100 is
    // no celebration.
    const Case cases[] = {
        {"Better", 100, 99, true},
        {"Equal", 100, 100, false},
        {"Worse", 100, 101, false},
    };
    launch_progress();
    play();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(4.5);
        // Both values are in place before the crash, because the end of the run is where they are
        // compared.
        GV::Set_Value("BestScore", GV::Float(c.best), false);
        GV::Set_Value("Score", GV::Float(c.score), false);
        pc()->set_enabled(false); // the score stays where it is set; the car drives on into the crash
        crash();
        EXPECT_TRUE(shown("Canvas/Tally"));
        run(2.0); // counted up
        EXPECT_EQ(scene_->find("Canvas/Tally/Distance")->get_component<eng::UIText>()->text, "Distance  100");
        EXPECT_EQ(shown("Canvas/Tally/Best"), c.newBest);
        EXPECT_EQ(RunTally::inst->newBest, c.newBest);
        // Together with the 2.0 seconds above this makes 4.1 after the crash, by which time the
        // game-over state is reached and the tally has closed.
        run(2.1);
        ASSERT_EQ(text("GameState"), "GG");
        EXPECT_FALSE(shown("Canvas/Tally")) << "the game-over screen takes over";
        gpm()->Restart();
    }
}

} // namespace
} // namespace gameplay_test
