// Events, targets and handler chains, event queues and event loops, asking the main thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/events/event.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/events/event_target.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/runtime/loop/run_loop.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;
using values::FourCC;

// The two event classes used throughout. Each test pairs one of them with a numeric kind, and
// handlers are chosen by that pair.
constexpr FourCharCode kDownloadClass = FourCC("TRDc");
constexpr FourCharCode kControlClass = FourCC("TRCo");

// Each setter stores a value under its own parameter type. The typed readers return it only as
// that exact type, while GetInteger and GetReal widen numeric values.
TEST(EventTest, ParametersKeepTheirExactType) {
  Event e(kDownloadClass, 0);
  e.SetUInt32(FourCC("UID_"), 0xFFFFFFF0u);
  e.SetInt64(FourCC("Tot_"), std::int64_t{5} << 40);
  e.SetFloat(FourCC("C___"), 12.5f);
  e.SetString(FourCC("Mess"), "line");
  e.SetValue(FourCC("Rang"), values::Value(values::Array{values::Value(1), values::Value(2)}));
  e.SetFileRef(FourCC("File"), "/tmp/a b");
  e.SetData(FourCC("ErrC"), {0, 0, 0, 1});
  e.SetBool(FourCC("Veri"), true);

  EXPECT_EQ(e.Get<std::uint32_t>(FourCC("UID_")), 0xFFFFFFF0u);
  // Get<int32_t> on a uint32_t parameter returns an empty result instead of a converted value, so
  // 0xFFFFFFF0 never reads back as -16.
  EXPECT_FALSE(e.Get<std::int32_t>(FourCC("UID_"))) << "no silent change of type";
  std::int32_t wrong;
  // GetParameter reports why a read failed. A present code holding another type gives
  // kWrongParameterTypeErr, and an absent code gives kEventParameterNotFoundErr.
  EXPECT_EQ(e.GetParameter(FourCC("UID_"), wrong), kWrongParameterTypeErr);
  EXPECT_EQ(e.GetParameter(FourCC("Nope"), wrong), kEventParameterNotFoundErr);
  // The comparison is against the unsigned literal 4294967280, so GetInteger must widen the
  // uint32_t without sign extension; a result of -16 would fail here.
  EXPECT_EQ(e.GetInteger(FourCC("UID_")), 0xFFFFFFF0);
  // 5 << 40 is 5497558138880, beyond 32 bits, so this checks that the int64 value comes back
  // whole.
  EXPECT_EQ(e.GetInteger(FourCC("Tot_")), std::int64_t{5} << 40);
  EXPECT_EQ(e.GetReal(FourCC("C___")), 12.5);
  // A string is not numeric, so GetInteger gives an empty result for it rather than parsing the
  // text.
  EXPECT_FALSE(e.GetInteger(FourCC("Mess")));
  EXPECT_EQ(*e.Find<std::string>(FourCC("Mess")), "line");
  EXPECT_EQ(e.Find<values::Value>(FourCC("Rang"))->Count(), 2u);
  EXPECT_EQ(e.Get<FileRef>(FourCC("File"))->path, "/tmp/a b");
  EXPECT_EQ(e.Find<values::Data>(FourCC("ErrC"))->bytes.size(), 4u);
  EXPECT_EQ(e.Get<bool>(FourCC("Veri")), true);

  // Setting a code that already exists overwrites its value.
  e.SetUInt32(FourCC("UID_"), 7);  // replaces
  // Eight codes were set above (UID_, Tot_, C___, Mess, Rang, File, ErrC, Veri). Replacing UID_
  // leaves the count at eight rather than nine.
  EXPECT_EQ(e.ParameterCodes().size(), 8u);
  EXPECT_TRUE(e.Remove(FourCC("UID_")));
  EXPECT_FALSE(e.Has(FourCC("UID_")));
}

// Object parameters are held as shared pointers tagged with their type. Asking for any other type
// returns null rather than a reinterpreted pointer.
TEST(EventTest, ObjectHandlesComeBackOnlyAsTheirType) {
  struct Controller {
    int n = 3;
  };
  Event e(kControlClass, 1);
  auto queue = std::make_shared<Controller>();
  e.SetObject(FourCC("Qu$$"), queue);
  // EXPECT_EQ on shared_ptr compares addresses, so this proves the very object that was stored
  // comes back.
  EXPECT_EQ(e.GetObject<Controller>(FourCC("Qu$$")), queue);
  EXPECT_EQ(e.GetObject<EventTarget>(FourCC("Qu$$")), nullptr);
}

// Handlers on one target run newest first. kEventNotHandledErr passes the event to the next older
// handler, and after the last matching handler it goes on to the parent target.
TEST(EventTargetTest, NotHandledFallsThroughHandlersThenToParent) {
  auto app = EventTarget::Create(EventTarget::Kind::kApplication);
  auto window = EventTarget::Create(EventTarget::Kind::kWindow, app);
  std::string trace;
  const EventTypeSpec desc{kDownloadClass, 3};
  app->InstallHandler({desc}, [&](HandlerCall&, Event&) {
    trace += "app;";
    return kNoErr;
  });
  window->InstallHandler({desc}, [&](HandlerCall&, Event&) {
    trace += "first;";
    return kEventNotHandledErr;
  });
  // Registered for kinds 3 and 4, and installed last, so it runs first for both. The returned
  // handle is kept so the handler can be removed below.
  auto newest = window->InstallHandler({desc, {kDownloadClass, 4}}, [&](HandlerCall&, Event&) {
    trace += "newest;";
    return kEventNotHandledErr;
  });
  // Matches only kind 9, so it never shows up in the traces below even though it would handle the
  // event.
  window->InstallHandler({{kDownloadClass, 9}}, [&](HandlerCall&, Event&) {
    trace += "other kind;";
    return kNoErr;
  });

  Event e(kDownloadClass, 3);
  // Trace for kind 3: newest and first both decline, then app returns kNoErr, which becomes the
  // result of the send.
  EXPECT_EQ(SendEventToEventTarget(e, *window), kNoErr);
  EXPECT_EQ(trace, "newest;first;app;");

  trace.clear();
  Event unhandled(kDownloadClass, 4);
  // For kind 4 only newest matches on window, and app has no kind-4 handler, so
  // kEventNotHandledErr reaches the caller.
  EXPECT_EQ(window->Send(unhandled), kEventNotHandledErr);
  EXPECT_EQ(trace, "newest;");

  trace.clear();
  // With newest removed, the kind-3 chain starts at first, and the same event is sent again.
  newest->Remove();
  EXPECT_EQ(window->Send(e), kNoErr);
  EXPECT_EQ(trace, "first;app;");
}

// CallNextEventHandler runs the rest of the chain, here the older base handler, from inside a
// newer handler. This lets the newer handler act after the base and replace its result.
TEST(EventTargetTest, HandlerCanRunTheRestOfTheChainFirst) {
  auto object = EventTarget::Create(EventTarget::Kind::kObject);
  std::string trace;
  const EventTypeSpec desc{FourCC("hiob"), 2};
  object->InstallHandler({desc}, [&](HandlerCall&, Event&) {
    trace += "base;";
    return kNoErr;
  });
  object->InstallHandler({desc}, [&](HandlerCall& call, Event& e) {
    const Status base = CallNextEventHandler(call, e);
    trace += "subclass;";
    // The base returned kNoErr and this maps it to kParamErr. Send returning kParamErr shows that
    // the outer handler's result is the one the caller sees.
    return base == kNoErr ? kParamErr : base;
  });
  Event e(FourCC("hiob"), 2);
  EXPECT_EQ(object->Send(e), kParamErr);
  EXPECT_EQ(trace, "base;subclass;");
}

// A worker with its own queue, running a nested event loop like a download task.
struct Worker {
  // The worker thread's own queue, set by Start before it returns.
  std::shared_ptr<EventQueue> queue;
  std::thread thread;
  // EventQueue::Current returns the calling thread's queue, so it has to be read inside the new
  // thread and handed back through this promise.
  std::promise<std::shared_ptr<EventQueue>> ready;

  template <class F>
  void Start(F body) {
    auto fut = ready.get_future();
    thread = std::thread([this, body] {
      ready.set_value(EventQueue::Current());
      body();
    });
    // Blocks until the worker has published its queue, so callers can post as soon as Start
    // returns. The promise can be fulfilled only once, so a Worker is started only once.
    queue = fut.get();
  }
  void Join() { thread.join(); }
};

// Events are taken by priority first and, within one priority, in posting order.
TEST(EventQueueTest, CrossThreadPostsArriveByPriorityThenOrder) {
  std::promise<void> go;
  auto go_future = go.get_future().share();
  std::vector<std::string> seen;
  Worker worker;
  worker.Start([&] {
    go_future.wait();  // everything is queued before the first receive
    for (int i = 0; i < 4; ++i) {
      EventRef e;
      // The 5s is only an upper bound, since all four events are already queued when this loop
      // starts.
      ASSERT_EQ(ReceiveNextEvent(5s, e), kNoErr);
      seen.push_back(*e->Find<std::string>(FourCC("Mess")));
    }
    EventRef none;
    // The queue is now empty, so a short wait ends with kEventLoopTimedOutErr instead of an event.
    EXPECT_EQ(ReceiveNextEvent(10ms, none), kEventLoopTimedOutErr);
  });
  auto post = [&](const char* text, EventPriority priority) {
    auto e = Event::Create(kDownloadClass, 3);
    e->SetString(FourCC("Mess"), text);
    EXPECT_EQ(worker.queue->Post(e, priority), kNoErr);
  };
  post("low", EventPriority::kLow);
  post("standard 1", EventPriority::kStandard);
  post("high", EventPriority::kHigh);
  post("standard 2", EventPriority::kStandard);
  // Releasing the worker only after all four posts makes the order received depend on the queue's
  // sorting, not on thread timing.
  go.set_value();
  worker.Join();
  EXPECT_EQ(seen, (std::vector<std::string>{"high", "standard 1", "standard 2", "low"}));
}

TEST(EventQueueTest, NestedLoopDispatchesToPostTargetUntilQuit) {
  auto controller = EventTarget::Create(EventTarget::Kind::kObject);
  std::atomic<int> answers{0};
  // Runs on the worker thread inside its nested loop; the counter is atomic because the main
  // thread reads it.
  controller->InstallHandler({{kControlClass, 2}}, [&](HandlerCall&, Event& e) {
    EXPECT_EQ(*e.Find<std::string>(FourCC("Usee")), "anna");
    ++answers;
    QuitCurrentEventLoop();  // like the stop source: ends the task's loop
    return kNoErr;
  });
  Status loop_result = 0;
  Worker worker;
  // RunNestedEventLoop dispatches each received event to its post target, and returns
  // kEventLoopQuitErr once QuitCurrentEventLoop is called on that thread.
  worker.Start([&] { loop_result = RunNestedEventLoop(); });

  auto untargeted = Event::Create(kControlClass, 2);  // dropped: no 'ptrg'
  // High priority makes it the first event taken. answers ending at 1 shows it reached no handler
  // and did not end the loop.
  worker.queue->Post(untargeted, EventPriority::kHigh);
  auto answer = Event::Create(kControlClass, 2);
  answer->SetString(FourCC("Usee"), "anna");
  answer->SetPostTarget(controller);
  worker.queue->Post(answer);
  worker.Join();
  EXPECT_EQ(loop_result, kEventLoopQuitErr);
  EXPECT_EQ(answers.load(), 1);
}

// A quit ends only the innermost loop running on the thread. A loop nested inside a handler takes
// the first quit, and the outer loop keeps running until a second one.
TEST(EventQueueTest, InnerQuitReturnsToOuterLoop) {
  std::vector<std::string> trace;
  Worker worker;
  auto target = EventTarget::Create(EventTarget::Kind::kObject);
  target->InstallHandler({{kControlClass, 1}}, [&](HandlerCall&, Event&) {
    trace.push_back("inner start");
    // This blocks inside the kind-1 handler, so the first kind-2 event is dispatched by the inner
    // loop, not the outer one.
    trace.push_back(RunNestedEventLoop() == kEventLoopQuitErr ? "inner quit" : "inner ?");
    return kNoErr;
  });
  target->InstallHandler({{kControlClass, 2}}, [&](HandlerCall&, Event&) {
    trace.push_back("quit");
    QuitCurrentEventLoop();
    return kNoErr;
  });
  worker.Start(
      [&] { trace.push_back(RunNestedEventLoop() == kEventLoopQuitErr ? "outer quit" : "outer ?"); });
  auto post = [&](std::uint32_t kind) {
    auto e = Event::Create(kControlClass, kind);
    e->SetPostTarget(target);
    worker.queue->Post(e);
  };
  post(1);  // starts the inner loop
  post(2);  // quits the inner one only
  post(2);  // then the outer one
  worker.Join();
  // Only the worker writes trace, and it is read after join, so no locking is needed.
  EXPECT_EQ(trace, (std::vector<std::string>{"inner start", "quit", "inner quit", "quit", "outer quit"}));
}

// A quit sent to a queue before any loop runs on it is remembered. The first loop to start then
// returns kEventLoopQuitErr at once instead of waiting.
TEST(EventQueueTest, QuitBeforeTheLoopStartsIsNotLost) {
  Worker worker;
  std::promise<void> quit_sent;
  auto quit_sent_future = quit_sent.get_future();
  Status result = 0;
  worker.Start([&] {
    quit_sent_future.wait();
    result = RunNestedEventLoop();
  });
  // QuitEventLoop names a queue, so the main thread can end a loop on another thread, unlike
  // QuitCurrentEventLoop, which acts on the caller's own thread.
  QuitEventLoop(*worker.queue);
  // The worker enters its loop only after this, which fixes the order as quit first, then loop.
  quit_sent.set_value();
  worker.Join();
  EXPECT_EQ(result, kEventLoopQuitErr);
}

TEST(EventQueueTest, RunLoopDispatchesEventsWhenNoEventLoopTakesThem) {
  // A thread that only runs its run loop (as the main thread does under Qt) still has
  // its targeted events handled.
  auto target = EventTarget::Create(EventTarget::Kind::kObject);
  std::atomic<int> handled{0};
  target->InstallHandler({{kDownloadClass, 0}}, [&](HandlerCall&, Event&) {
    ++handled;
    // No event loop runs on this thread, so the handler ends the run loop directly instead of
    // quitting an event loop.
    RunLoop::Current()->Stop();
    return kNoErr;
  });
  Worker worker;
  // RunFor returns kStopped only through the handler's Stop call; without dispatch it would run
  // out its 5s.
  worker.Start([&] { EXPECT_EQ(RunLoop::Current()->RunFor(5s), RunResult::kStopped); });
  auto e = Event::Create(kDownloadClass, 0);
  e->SetPostTarget(target);
  // A low priority event is still delivered when nothing else is queued.
  worker.queue->Post(e, EventPriority::kLow);
  worker.Join();
  EXPECT_EQ(handled.load(), 1);
}

// Once the thread that owned a queue has exited, Post returns kParamErr. This holds both while its
// run loop object is still referenced and after the last reference is dropped.
TEST(EventQueueTest, PostToEndedThreadFails) {
  std::shared_ptr<EventQueue> queue;
  std::shared_ptr<RunLoop> loop;  // kept alive past its thread: still nobody to serve it
  std::thread([&] {
    queue = EventQueue::Current();
    loop = RunLoop::Current();
  }).join();
  EXPECT_EQ(queue->Post(Event::Create(kDownloadClass, 0)), kParamErr);
  loop.reset();
  EXPECT_EQ(queue->Post(Event::Create(kDownloadClass, 0)), kParamErr);
}

// The main-thread tests run on the test runner's thread, which is the process's main thread.
TEST(MainThreadTest, ApplicationLoopDispatchesToApplicationTargetUntilQuit) {
  // RunApplicationEventLoop below serves the main queue, so the test must run on the main thread.
  ASSERT_TRUE(IsMainThread());
  std::vector<std::uint32_t> kinds;
  // One handler covers both kinds. Kind 1 calls QuitApplicationEventLoop, so the loop ends after
  // the second event.
  auto handler = EventTarget::Application()->InstallHandler({{FourCC("Truv"), 1025}, {FourCC("Truv"), 1}},
                                                            [&](HandlerCall&, Event& e) {
                                                              kinds.push_back(e.kind());
                                                              if (e.kind() == 1) QuitApplicationEventLoop();
                                                              return kNoErr;
                                                            });
  // Posts from another thread to the main queue. The loop started below takes them in posting
  // order, whether or not they arrive before it starts.
  std::thread poster([] {
    EventQueue::Main()->Post(Event::Create(FourCC("Truv"), 1025));
    EventQueue::Main()->Post(Event::Create(FourCC("Truv"), 1));
  });
  RunApplicationEventLoop();
  poster.join();
  // The application target is shared by every test in the process, so the handler must be removed
  // before the test ends.
  handler->Remove();
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{1025, 1}));
}

// A quit of the application loop, asked just before a nested loop starts inside it, waits until
// that nested loop has ended.
TEST(MainThreadTest, ApplicationQuitWaitsForNestedLoopInside) {
  std::vector<std::string> trace;
  auto target = EventTarget::Create(EventTarget::Kind::kObject);
  target->InstallHandler({{kControlClass, 1}}, [&](HandlerCall&, Event&) {
    QuitApplicationEventLoop();  // asked while a nested loop is about to run inside
    trace.push_back("nested");
    // The nested loop starts after the application quit was asked, yet it still receives kind 2
    // instead of returning at once.
    RunNestedEventLoop();
    trace.push_back("nested done");
    return kNoErr;
  });
  target->InstallHandler({{kControlClass, 2}}, [&](HandlerCall&, Event&) {
    trace.push_back("quit nested");
    QuitCurrentEventLoop();
    return kNoErr;
  });
  // Both events are queued before the application loop starts, so kind 1 is dispatched before kind
  // 2.
  for (std::uint32_t kind : {1u, 2u}) {
    auto e = Event::Create(kControlClass, kind);
    e->SetPostTarget(target);
    EventQueue::Main()->Post(e);
  }
  RunApplicationEventLoop();
  // After nested done the handler returns, and the pending application quit then ends
  // RunApplicationEventLoop.
  EXPECT_EQ(trace, (std::vector<std::string>{"nested", "quit nested", "nested done"}));
}

// Two quits handled in one loop's run end it and the next one, never merge into one.
TEST(MainThreadTest, TwoQuitsEndTwoApplicationLoops) {
  // Each call counts as a separate request, so this one event ends both this loop and the next
  // one.
  auto handler = EventTarget::Application()->InstallHandler({{FourCC("Truv"), 7}}, [&](HandlerCall&, Event&) {
    QuitApplicationEventLoop();
    QuitApplicationEventLoop();
    return kNoErr;
  });
  EventQueue::Main()->Post(Event::Create(FourCC("Truv"), 7));
  RunApplicationEventLoop();
  handler->Remove();
  // Had the second quit been lost, this loop would wait for ever: a worker ends it then, late.
  std::atomic<bool> ended{false};
  std::atomic<bool> endedLate{false};
  std::thread late([&] {
    // Polls up to 600 times 100ms, 60s in all, for the second loop to end by itself. After that it
    // quits the loop so the test cannot hang.
    for (int i = 0; i < 600 && !ended; ++i) std::this_thread::sleep_for(100ms);
    if (!ended) {
      endedLate = true;
      QuitApplicationEventLoop();
    }
  });
  RunApplicationEventLoop();
  // Set as soon as the loop returns, so the watcher thread stops polling without quitting.
  ended = true;
  late.join();
  EXPECT_FALSE(endedLate) << "the second quit was lost";
}

// With nothing to handle, RunCurrentEventLoop waits out the full timeout before it reports
// kEventLoopTimedOutErr.
TEST(MainThreadTest, RunCurrentEventLoopTimesOut) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunCurrentEventLoop(20ms), kEventLoopTimedOutErr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(MainThreadTest, WorkerGetsAnswerFromMainThread) {
  std::thread::id answered_on;
  // PerformOnMainThreadAndWait called from a worker blocks that worker until the main thread has
  // run the closure, then returns the closure's value.
  std::future<int> answer = std::async(std::launch::async, [&] {
    return PerformOnMainThreadAndWait([&] {
      answered_on = std::this_thread::get_id();
      return 42;
    });
  });
  // The main thread serves it from whatever loop it runs.
  while (answer.wait_for(0s) != std::future_status::ready) RunCurrentEventLoop(10ms);
  EXPECT_EQ(answer.get(), 42);
  // The closure ran on this test thread, the main thread, not on the async worker.
  EXPECT_EQ(answered_on, std::this_thread::get_id());
  EXPECT_EQ(PerformOnMainThreadAndWait([] { return 7; }), 7) << "on the main thread it runs at once";
}

}  // namespace
}  // namespace runtime
