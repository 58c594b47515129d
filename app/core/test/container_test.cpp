/*
 * Checks the dependency container: lazy single builds, overrides, child scopes, invalidation along
 * dependencies, cycles and module start-up. Providers at namespace scope describe how a value is
 * built, and a container builds and keeps the value on first read. Objects that report their own
 * construction and destruction to a shared log make the order of building and disposal visible.
 * That log has to be set before such an object is built and stay valid until it is destroyed.
 */
#include "core/container.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace tarvo;

namespace {

struct Repository {
    virtual ~Repository() = default;
    virtual QString name() const = 0;
};
struct FakeRepository : Repository {
    QString name() const override { return QStringLiteral("fake"); }
};

// A port has no build of its own, so reading it fails unless a container overrides it.
const Provider<Repository> repositoryPort = unimplementedPort<Repository>(QStringLiteral("posRepositoryProvider"));

// Points at the log of the running test. `Logged` uses it without a null check, in its destructor
// too, so it may be cleared only after the last such object is gone.
std::vector<QString>* g_log = nullptr;

// Records its own lifetime: one line when built and one when destroyed, which is how the tests see
// when the container lets go of it.
struct Logged {
    explicit Logged(QString n) : name(std::move(n)) { g_log->push_back(QStringLiteral("build ") + name); }
    ~Logged() { g_log->push_back(QStringLiteral("dispose ") + name); }
    QString name;
};

const Provider<Logged> first(QStringLiteral("first"), [](Container&) { return std::make_shared<Logged>(QStringLiteral("first")); });
// Reads `first` during its build, and that read is what makes it depend on `first`; the value
// itself is not used.
const Provider<Logged> second(QStringLiteral("second"), [](Container& c) {
    c.read(first); // built from the first
    return std::make_shared<Logged>(QStringLiteral("second"));
});
const Provider<int> counterProvider(QStringLiteral("counter"), [](Container&) { return std::make_shared<int>(1); });
// Declared ahead because the build of `loopA` names it before its definition. The builds run only
// on a read, by which time both providers exist.
extern const Provider<int> loopB;
const Provider<int> loopA(QStringLiteral("loopA"), [](Container& c) { return std::make_shared<int>(c.read(loopB)); });
const Provider<int> loopB(QStringLiteral("loopB"), [](Container& c) { return std::make_shared<int>(c.read(loopA)); });

} // namespace

TEST(Container, AnUnfilledPortFailsWithThePortsName)
{
    Container container;
    try {
        container.read(repositoryPort);
        ADD_FAILURE();
    } catch (const UnimplementedError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Port posRepositoryProvider"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("overridden")));
    }
    // A failed build leaves nothing behind and fails again on the next read.
    EXPECT_FALSE(container.exists(repositoryPort));
    // The second failure shows that the first one did not leave the entry marked as being built,
    // which would look like a cycle.
    EXPECT_THROW(container.read(repositoryPort), UnimplementedError);
}

// The port's own build would both set the flag and throw, so a quiet read with the flag still
// false proves it was skipped. Comparing addresses shows that the container hands out the very
// object it was given.
TEST(Container, AnOverrideWinsAndTheFailingBuildNeverRuns)
{
    bool failingBuildRan = false;
    const Provider<Repository> port(QStringLiteral("port"), [&](Container&) -> std::shared_ptr<Repository> {
        failingBuildRan = true;
        throw UnimplementedError(QStringLiteral("Port port"));
    });
    auto fake = std::make_shared<FakeRepository>();
    Container container({port.overrideWithValue(fake)});
    EXPECT_EQ(&container.read(port), fake.get());
    EXPECT_EQ(container.read(port).name(), QStringLiteral("fake"));
    EXPECT_FALSE(failingBuildRan);
}

// The inner scope destroys the container while the log and its pointer are still valid, so the
// dispose lines can be recorded and checked.
TEST(Container, BuildsLazilyOnceAndDisposesInReverseOrder)
{
    std::vector<QString> log;
    g_log = &log;
    {
        Container container;
        EXPECT_TRUE(log.empty());
        container.read(second);
        container.read(second);
        // Two reads give one line per object, and "first" comes before "second" because it is
        // built from within the latter's build.
        EXPECT_EQ(log, (std::vector<QString>{"build first", "build second"}));
    }
    EXPECT_EQ(log, (std::vector<QString>{"build first", "build second", "dispose second", "dispose first"}));
    g_log = nullptr;
}

// Invalidating disposes at once, but the new object is not built until the next read.
TEST(Container, InvalidateDropsAndRebuilds)
{
    std::vector<QString> log;
    g_log = &log;
    {
        Container container;
        container.read(first);
        container.invalidate(first);
        EXPECT_FALSE(container.exists(first));
        container.read(first);
        EXPECT_EQ(log, (std::vector<QString>{"build first", "dispose first", "build first"}));
    }
    g_log = nullptr;
}

// Invalidating an entry must reach whatever was built from it, even in a scope two levels below,
// and must drop the dependents before what they use.
TEST(Container, InvalidatingDropsWhatWasBuiltFromItFirst)
{
    std::vector<QString> log;
    g_log = &log;
    {
        Container root;
        auto child = root.child();
        const Provider<Logged> third(QStringLiteral("third"), [](Container& c) {
            c.read(second);
            return std::make_shared<Logged>(QStringLiteral("third"));
        });
        // Reads nothing, so it depends on nothing here and serves as the control that must
        // survive.
        const Provider<Logged> apart(QStringLiteral("apart"), [](Container&) {
            return std::make_shared<Logged>(QStringLiteral("apart"));
        });
        // "third" lives in the child scope, built from "second" in the root.
        Container scoped({third.overrideWith([](Container& c) {
                             c.read(second);
                             return std::make_shared<Logged>(QStringLiteral("third"));
                         })},
                         child.get());
        // Builds the whole chain: "third" in `scoped`, which overrides it, and "second" and
        // "first" in the root.
        scoped.read(third);
        root.read(apart);
        log.clear();

        // Called on the root, yet it has to find "third" in `scoped`. Each object goes before the
        // one it was built from, so no destructor runs after its dependency has gone.
        root.invalidate(first);
        EXPECT_EQ(log, (std::vector<QString>{"dispose third", "dispose second", "dispose first"}));
        EXPECT_FALSE(scoped.exists(third));
        EXPECT_TRUE(root.exists(apart));

        log.clear();
        // One read of the last link rebuilds all three, in the opposite order to their disposal.
        scoped.read(third);
        EXPECT_EQ(log, (std::vector<QString>{"build first", "build second", "build third"}));
        // Dropping what others were built from leaves what it was built from.
        log.clear();
        root.invalidate(second);
        EXPECT_EQ(log, (std::vector<QString>{"dispose third", "dispose second"}));
        EXPECT_TRUE(root.exists(first));
    }
    g_log = nullptr;
}

// The root holds 5 and `child` its own 9, while `plain` overrides nothing and so returns the
// root's object itself, as the equal addresses show.
TEST(Container, ChildScopesOverrideTheirOwnEntriesAndShareTheRest)
{
    Container root({counterProvider.overrideWithValue(std::make_shared<int>(5))});
    auto child = root.child({counterProvider.overrideWithValue(std::make_shared<int>(9))});
    auto plain = root.child();
    EXPECT_EQ(root.read(counterProvider), 5);
    EXPECT_EQ(child->read(counterProvider), 9);
    EXPECT_EQ(&plain->read(counterProvider), &root.read(counterProvider));

    std::vector<QString> log;
    g_log = &log;
    EXPECT_EQ(&child->read(first), &root.read(first)); // not overridden: one object in the root
    // The object was first read through the child but belongs to the root, so the end of the child
    // must not dispose it.
    child.reset();
    EXPECT_TRUE(root.exists(first));
    // Needed before the pointer is cleared: `root` was declared before `log` and is destroyed
    // after it, so leaving "first" to the root's destructor would write through a null pointer.
    root.invalidate(first);
    g_log = nullptr;
}

// Reading `loopA` reads `loopB`, which reads `loopA` again while it is still being built. The
// container must notice this instead of recursing without end.
TEST(Container, ACycleIsAStateError)
{
    Container container;
    EXPECT_THROW(container.read(loopA), StateError);
}

namespace {
// A module that logs its name when started and can be told to fail. It also reads a provider, to
// show that the container is usable during start-up.
struct RecordingModule : FeatureModule {
    RecordingModule(std::vector<QString>* log, QString name, bool fail = false) : log(log), name(std::move(name)), fail(fail) {}
    QCoro::Task<void> init(Container& container) override { return initImpl(&container); }
    QCoro::Task<void> initImpl(Container* container)
    {
        container->read(counterProvider);
        // Logged before the possible throw, so a failing module still appears in the log and can
        // be told from one that never started.
        log->push_back(name);
        if (fail)
            throw StateError(name);
        co_return;
    }
    std::vector<QString>* log;
    QString name;
    bool fail;
};
} // namespace

// The log ends with "b", the module that failed; "c" is missing because it was never started.
TEST(FeatureModules, InitInListOrderAndAFailureStopsTheRest)
{
    Container container;
    std::vector<QString> log;
    RecordingModule a(&log, QStringLiteral("a")), b(&log, QStringLiteral("b"), true), c(&log, QStringLiteral("c"));
    EXPECT_THROW(tarvo::testing::runTask(initModules(container, {&a, &b, &c})), StateError);
    EXPECT_EQ(log, (std::vector<QString>{"a", "b"}));
}
