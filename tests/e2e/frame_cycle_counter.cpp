/*
 * Counts shared-memory image requests by having the X server report them over the RECORD
 * extension. The constructor sets the recording up on one connection and starts a thread that
 * blocks on a second one, where each report runs a callback that updates two atomic counters. If a
 * setup step fails, the constructor returns before the thread starts, so `recording()` is false
 * and both counts stay 0.
 */
#include "frame_cycle_counter.h"

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <atomic>
#include <map>
#include <thread>

namespace velodial::e2e {

struct FrameCycleCounter::Recorder {
  Display* control = nullptr;  // creates, stops and frees the recording
  Display* data = nullptr;     // blocked in XRecordEnableContext on `thread`
  XRecordContext context = 0;
  std::thread thread;
  // Touched by the recording thread only.
  std::map<XID, unsigned long> last_sequence;
  std::atomic<long> cycles{0};
  std::atomic<long> requests{0};

  static void intercept(XPointer self_pointer, XRecordInterceptData* d) {
    auto* self = reinterpret_cast<Recorder*>(self_pointer);
    if (d->category == XRecordFromClient) {
      self->requests.fetch_add(1);
      // Sequence numbers are kept per client, so interleaved clients don't break each other's
      // runs. Numbers 10, 11, 15 from one client make three requests but two cycles: 10 is its
      // first, 11 follows on, 15 is not 12.
      auto [last, first] = self->last_sequence.try_emplace(d->id_base, d->client_seq);
      if (first || d->client_seq != last->second + 1) self->cycles.fetch_add(1);
      last->second = d->client_seq;
    }
    // Data of every category belongs to the callback, so this stays outside the branch.
    XRecordFreeData(d);
  }
};

FrameCycleCounter::FrameCycleCounter() : recorder_(std::make_unique<Recorder>()) {
  Recorder& r = *recorder_;
  r.control = XOpenDisplay(nullptr);
  r.data = XOpenDisplay(nullptr);
  if (r.control == nullptr || r.data == nullptr) return;
  int shm_major = 0;
  int event_base = 0;
  int error_base = 0;
  int record_major = 0;
  int record_minor = 0;
  if (!XQueryExtension(r.control, "MIT-SHM", &shm_major, &event_base, &error_base) ||
      !XRecordQueryVersion(r.control, &record_major, &record_minor)) {
    return;
  }
  XRecordRange* range = XRecordAllocRange();
  if (range == nullptr) return;
  constexpr unsigned short kShmGetImage = 4;
  range->ext_requests.ext_major = {static_cast<unsigned char>(shm_major),
                                   static_cast<unsigned char>(shm_major)};
  range->ext_requests.ext_minor = {kShmGetImage, kShmGetImage};
  XRecordClientSpec clients = XRecordAllClients;
  // `XRecordFromClientSequence` makes the server send the `client_seq` that `intercept` compares.
  r.context = XRecordCreateContext(r.control, XRecordFromClientSequence, &clients, 1, &range, 1);
  XFree(range);
  // Requests on separate connections have no mutual order; the context must exist before `data`
  // enables it.
  XSync(r.control, False);
  if (r.context == 0) return;
  r.thread = std::thread([&r] {
    XRecordEnableContext(r.data, r.context, &Recorder::intercept, reinterpret_cast<XPointer>(&r));
  });
}

FrameCycleCounter::~FrameCycleCounter() {
  Recorder& r = *recorder_;
  if (r.thread.joinable()) {
    // Ends the blocked `XRecordEnableContext`; without this, the join would wait forever.
    XRecordDisableContext(r.control, r.context);
    XSync(r.control, False);
    r.thread.join();
  }
  if (r.context != 0) XRecordFreeContext(r.control, r.context);
  if (r.data != nullptr) XCloseDisplay(r.data);
  if (r.control != nullptr) XCloseDisplay(r.control);
}

bool FrameCycleCounter::recording() const { return recorder_->thread.joinable(); }
long FrameCycleCounter::cycles() const { return recorder_->cycles.load(); }
long FrameCycleCounter::requests() const { return recorder_->requests.load(); }

}  // namespace velodial::e2e
