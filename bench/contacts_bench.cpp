// The physics step of a world with contacts and triggers, through the engine and as plain Box2D with the
// same bodies, side by side: cars in three lanes in pairs nose to tail (the one behind pushes, so they touch), coins
// (static trigger circles) along the lanes, and a removal zone (a static trigger box) that rides behind the
// cars; a coin the zone overlaps goes back up the road, as a pool's coin does. The plain world finds the
// zone's coins the way a plain Box2D game would, with a query of the zone's box after each step.
// Counters: vs_plain = engine time / plain time per step; allocs_per_step = operator new calls per step once
// warmed up; touching = contacts and overlaps as of the last step; recycled = coins sent back per step.
#include "alloc_counter.h"
#include "road_world.h"

#include "engine/circle_collider2d.h"
#include "engine/scene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int kWarmupSteps = 120;
constexpr int kSideBySideSteps = 2000;
constexpr float kCoinRadius = 0.22f;
constexpr float kCoinGap = 2.0f;         // along a lane
constexpr float kZoneBehind = 3.0f;      // the zone's centre, behind the last car
constexpr float kZoneSize[2] = {4, 1};   // width, length
constexpr float kPushSpeed = 2.0f;       // the car behind in a pair is this much faster, so it closes up and pushes
constexpr float kRoadAhead = 120.0f;     // coins cover this much road; a recycled coin goes this far up

float coin_x(int i) { return static_cast<float>(i % 3 - 1); }
float coin_y(int i) { return static_cast<float>(i / 3) * kCoinGap; }
// Pairs nose to tail in each lane, the one behind faster so it pushes; the pairs three car lengths apart.
float car_y(int i) {
    int row = i / 3;
    return static_cast<float>(row / 2) * 3 * road_world::kCarLength + static_cast<float>(row % 2) * road_world::kCarLength;
}
float car_speed(int i) { return road_world::kStartSpeed + ((i / 3) % 2 == 0 ? kPushSpeed : 0.0f); }

// The zone: every coin it overlaps goes back up the road.
class ZoneRecycler final : public eng::Component {
public:
    int recycled = 0;
    std::vector<eng::Object*> hit;
    void on_overlap_enter(const eng::Contact& c) override {
        if (c.other && c.other->tag() == "Coin") hit.push_back(c.other);
    }
    void fixed_update() override {
        for (eng::Object* coin : hit) {
            eng::Vec3 p = coin->position();
            coin->set_position({p.x, p.y + kRoadAhead, p.z});
            ++recycled;
        }
        hit.clear();
    }
};

struct EngineWorld {
    eng::Scene scene;
    std::vector<eng::Rigidbody2D*> cars;
    eng::Object* zone = nullptr;
    ZoneRecycler* recycler = nullptr;
    EngineWorld(int n_cars, int n_coins) {
        scene.make_current();
        cars = road_world::build_engine(scene, n_cars);
        for (int i = 0; i < n_cars; ++i) {
            cars[static_cast<size_t>(i)]->object()->set_position({road_world::lane_x(i), car_y(i), 0});
            cars[static_cast<size_t>(i)]->set_velocity({0, car_speed(i)});
        }
        eng::Object* coins = scene.create_object("Coins");
        for (int i = 0; i < n_coins; ++i) {
            eng::Object* c = scene.create_object("Coin" + std::to_string(i), coins);
            c->set_tag("Coin");
            c->set_position({coin_x(i), coin_y(i), 0});
            auto* circle = c->add_component<eng::CircleCollider2D>();
            circle->set_radius(kCoinRadius);
            circle->set_is_trigger(true);
        }
        zone = scene.create_object("RemovalZone");
        auto* box = zone->add_component<eng::BoxCollider2D>();
        box->set_size({kZoneSize[0], kZoneSize[1]});
        box->set_is_trigger(true);
        recycler = zone->add_component<ZoneRecycler>();
        scene.frame(0); // first-frame steps
        for (int i = 0; i < kWarmupSteps; ++i) step();
    }
    void step() {
        zone->set_position({0, cars[0]->position().y - kZoneBehind, 0});
        scene.run_physics_step();
    }
};

struct PlainWorld : road_world::PlainRoad {
    std::vector<b2Body*> coins;
    b2Body* zone = nullptr;
    int recycled = 0;
    std::vector<b2Body*> hit;
    PlainWorld(int n_cars, int n_coins) : PlainRoad(n_cars) {
        for (int i = 0; i < n_cars; ++i) {
            cars[static_cast<size_t>(i)]->SetTransform(b2Vec2(road_world::lane_x(i), car_y(i)), 0);
            cars[static_cast<size_t>(i)]->SetLinearVelocity(b2Vec2(0, car_speed(i)));
        }
        for (int i = 0; i < n_coins; ++i) {
            b2BodyDef d;
            d.position.Set(coin_x(i), coin_y(i));
            b2Body* b = world.CreateBody(&d);
            b2CircleShape circle;
            circle.m_radius = kCoinRadius;
            b2FixtureDef fd;
            fd.shape = &circle;
            fd.isSensor = true;
            b->CreateFixture(&fd);
            coins.push_back(b);
        }
        b2BodyDef d;
        zone = world.CreateBody(&d);
        b2PolygonShape box;
        box.SetAsBox(kZoneSize[0] / 2, kZoneSize[1] / 2);
        b2FixtureDef fd;
        fd.shape = &box;
        fd.isSensor = true;
        zone->CreateFixture(&fd);
        hit.reserve(64);
        for (int i = 0; i < kWarmupSteps; ++i) step();
    }
    struct ZoneQuery final : b2QueryCallback {
        PlainWorld* w = nullptr;
        bool ReportFixture(b2Fixture* f) override {
            b2Fixture* mine = w->zone->GetFixtureList();
            if (f->GetBody() == w->zone || f->GetBody()->GetType() == b2_dynamicBody) return true;
            if (b2TestOverlap(mine->GetShape(), 0, f->GetShape(), 0, w->zone->GetTransform(), f->GetBody()->GetTransform()))
                w->hit.push_back(f->GetBody());
            return true;
        }
    };
    void step() {
        for (b2Body* c : hit) {
            c->SetTransform(c->GetPosition() + b2Vec2(0, kRoadAhead), 0);
            ++recycled;
        }
        hit.clear();
        zone->SetTransform(b2Vec2(0, cars[0]->GetPosition().y - kZoneBehind), 0);
        PlainRoad::step(0.02f);
        int touching = 0;
        for (b2Contact* k = world.GetContactList(); k; k = k->GetNext()) touching += k->IsTouching() ? 1 : 0;
        benchmark::DoNotOptimize(touching);
        ZoneQuery q;
        q.w = this;
        world.QueryAABB(&q, zone->GetFixtureList()->GetAABB(0));
    }
};

template <class F>
double seconds_for(int steps, F&& step) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ContactsStep_Engine(benchmark::State& state) {
    int n_cars = static_cast<int>(state.range(0));
    int n_coins = static_cast<int>(state.range(1));
    EngineWorld engine(n_cars, n_coins);
    PlainWorld plain(n_cars, n_coins);
    double engine_s = 0, plain_s = 0;
    for (int round = 0; round < 4; ++round) {
        engine_s += seconds_for(kSideBySideSteps / 4, [&] { engine.step(); });
        plain_s += seconds_for(kSideBySideSteps / 4, [&] { plain.step(); });
    }
    int recycled0 = engine.recycler->recycled;
    uint64_t before = alloc_counter::count();
    for (int i = 0; i < kSideBySideSteps; ++i) engine.step();
    uint64_t allocs = alloc_counter::count() - before;
    int recycled = engine.recycler->recycled - recycled0;
    for (auto _ : state) engine.step();
    auto& physics = engine.scene.ensure_system<eng::PhysicsWorld>();
    state.counters["cars"] = n_cars;
    state.counters["coins"] = n_coins;
    state.counters["vs_plain"] = plain_s > 0 ? engine_s / plain_s : 0;
    state.counters["allocs_per_step"] = static_cast<double>(allocs) / kSideBySideSteps;
    state.counters["touching"] = static_cast<double>(physics.touching_count());
    state.counters["recycled"] = static_cast<double>(recycled) / kSideBySideSteps;
}

void BM_ContactsStep_PlainBox2D(benchmark::State& state) {
    PlainWorld plain(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) plain.step();
    state.counters["cars"] = static_cast<double>(state.range(0));
    state.counters["coins"] = static_cast<double>(state.range(1));
}

} // namespace

BENCHMARK(BM_ContactsStep_Engine)->Args({30, 180})->Args({150, 900})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContactsStep_PlainBox2D)->Args({30, 180})->Args({150, 900})->Unit(benchmark::kMicrosecond);

ENG_REGISTER_COMPONENT(ZoneRecycler, );
