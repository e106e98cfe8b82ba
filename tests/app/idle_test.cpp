// The application's idle turn: refresh requests served once, queued messages shown in order, the
// idle list.
#include <gtest/gtest.h>

#include <thread>

#include "app/application.h"
#include "document/doc_objects.h"

using namespace px;

namespace {

struct Counter : Refreshable {
  void refresh() override { ++calls; }
  int calls = 0;
};

// A document object that wants `turns` idle calls.
struct Busy : CDocOb {
  bool onIdle() override { return ++calls < turns; }
  int calls = 0;
  int turns = 0;
};

}  // namespace

TEST(Idle, RefreshRequestedTwiceIsServedOnce) {
  CPatchoriaAppVST app;
  Counter c;
  app.requestRefresh(&c);
  app.requestRefresh(&c);
  app.idle();
  EXPECT_EQ(c.calls, 1);
  app.idle();
  EXPECT_EQ(c.calls, 1);
  app.requestRefresh(&c);  // served, so it may ask again
  app.idle();
  EXPECT_EQ(c.calls, 2);
}

TEST(Idle, MessagesQueuedOnAnotherThreadAreShownInOrderAtTheNextTurn) {
  CPatchoriaAppVST app;
  std::vector<std::string> shown;
  app.messageSink = [&](const std::string& t, MessageKind) { shown.push_back(t); };
  std::thread audio([&] {
    app.queueMessage("first");
    app.queueMessage("second");
  });
  audio.join();
  EXPECT_TRUE(shown.empty());
  app.idle();
  EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
}

TEST(Idle, IdleListKeepsObjectsUntilTheySayTheyAreDone) {
  CPatchoriaAppVST app;
  app.mainThreadId = std::this_thread::get_id();
  Busy once;  // done after its first call: never listed
  once.turns = 1;
  app.addToIdleList(&once);
  EXPECT_EQ(once.calls, 1);
  Busy thrice;
  thrice.turns = 3;
  app.addToIdleList(&thrice);  // first call made at once
  app.addToIdleList(&thrice);  // listed only once
  app.idle();
  app.idle();
  app.idle();
  EXPECT_EQ(thrice.calls, 3);
  EXPECT_EQ(once.calls, 1);
}
