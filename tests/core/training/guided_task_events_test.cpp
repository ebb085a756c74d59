/*
 * Checks how the shared event hub delivers: listeners are served by one emit call even when one of
 * them throws, the data they keep is a snapshot, and registration decides which events a listener
 * sees. The tests register through a scope object, collect what arrives in local lists and compare
 * those lists after emitting. The hub is a single instance shared by the tests of this process, so
 * a listener left registered would write into a dead local on a later emit.
 */
#include "services/guided_task_events.h"

#include "errors/tavlem_error.h"
#include "support/temp_app_dir.h"

#include <gtest/gtest.h>

namespace {
// Removes its listeners when the test ends, whatever happened.
struct ListenerScope {
    QList<int> ids;
    ~ListenerScope() {
        for (int id : ids) GuidedTaskEvents::instance().removeListener(id);
    }
    void add(GuidedTaskEvents::Listener listener) { ids << GuidedTaskEvents::instance().listen(std::move(listener)); }
};
} // namespace

TEST(GuidedTaskEventsTest, AListenerThatThrowsIsLoggedAndTheOthersAreStillServed) {
    ListenerScope scope;
    QList<GuidedTaskEvent> first;
    QList<GuidedTaskEvent> last;
    scope.add([&first](const GuidedTaskEvent& event) { first << event; });
    // Sits between the two collecting listeners on purpose: only the one registered after it can
    // show that delivery goes on past the exception.
    scope.add([](const GuidedTaskEvent&) { throw StateError(QStringLiteral("coach failed")); });
    scope.add([&last](const GuidedTaskEvent& event) { last << event; });
    LogCapture log;

    EXPECT_NO_THROW(GuidedTaskEvents::instance().emitEvent(GuidedTaskEventType::categoryCreated,
                                                           {{QStringLiteral("name"), QStringLiteral("جرابات")}}));
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(last.size(), 1) << "listeners after the failing one are served";
    EXPECT_EQ(last.first().type, GuidedTaskEventType::categoryCreated);
    EXPECT_EQ(last.first().data.value(QStringLiteral("name")).toString(), QStringLiteral("جرابات"));
    EXPECT_TRUE(log.contains(QStringLiteral("listener of categoryCreated failed: coach failed")));
}

TEST(GuidedTaskEventsTest, TheDeliveredDataIsACopyAndEmptyWhenNoneIsGiven) {
    ListenerScope scope;
    QList<GuidedTaskEvent> seen;
    scope.add([&seen](const GuidedTaskEvent& event) { seen << event; });
    QVariantMap data{{QStringLiteral("page"), QStringLiteral("history")}};
    GuidedTaskEvents::instance().emitEvent(GuidedTaskEventType::pageViewed, data);
    // Changing the caller's map after the emit must not reach the stored event, which still has to
    // say history.
    data.insert(QStringLiteral("page"), QStringLiteral("statistics"));
    GuidedTaskEvents::instance().emitEvent(GuidedTaskEventType::googleConnected);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.at(0).data.value(QStringLiteral("page")).toString(), QStringLiteral("history"));
    EXPECT_TRUE(seen.at(1).data.isEmpty());

    // A listener added later sees only later events; a removed one none.
    QList<GuidedTaskEvent> late;
    // Registered without the scope because the id is needed at once; the event sent after the
    // removal must leave the list empty.
    const int id = GuidedTaskEvents::instance().listen([&late](const GuidedTaskEvent& event) { late << event; });
    GuidedTaskEvents::instance().removeListener(id);
    GuidedTaskEvents::instance().emitEvent(GuidedTaskEventType::pageViewed);
    EXPECT_TRUE(late.isEmpty());
}
