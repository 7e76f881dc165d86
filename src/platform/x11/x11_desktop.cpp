/*
 * Answers questions about the X11 desktop's windows and keeps many of the answers, so that asking
 * again costs no request to the server. A question first selects events on the window, then reads
 * the property and stores it in the window's record; `note` drops what an event makes out of date,
 * and the next question reads it anew. Kept answers are therefore only as fresh as the last
 * `pump_events`, which has to be called regularly. What depends on the window manager hangs on one
 * shared check that a manager is running, and falls back to the window tree or to plain borders
 * without it.
 */
#include "platform/x11/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>

#include "platform/x11/x11_support.h"

namespace velodial::x11 {
namespace {

constexpr int kIconicState = 3;  // ICCCM's WM_STATE value for a minimized window

std::string latin1_to_utf8(const unsigned char* bytes, unsigned long count) {
  std::string text;
  text.reserve(count);
  for (unsigned long i = 0; i < count; ++i) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else {
      // Latin-1 codes equal Unicode's, so a byte from 0x80 up becomes exactly two: 0xE9 gives 0xC0
      // | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}

// A list of strings converted by Xlib, freed with XFreeStringList.
class TextList {
 public:
  TextList() = default;
  ~TextList() {
    if (list_ != nullptr) XFreeStringList(list_);
  }
  TextList(const TextList&) = delete;
  TextList& operator=(const TextList&) = delete;

  // Xlib writes the list's address through this pointer. One object serves one conversion: a
  // second would overwrite the address of the first list before it is freed.
  char*** out_list() { return &list_; }
  int* out_count() { return &count_; }
  std::string joined() const {
    std::string text;
    if (list_ == nullptr) return text;
    for (int i = 0; i < count_; ++i) text += list_[i];
    return text;
  }

 private:
  char** list_ = nullptr;
  int count_ = 0;
};

}  // namespace

Desktop::Desktop(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
  // The root's properties name the manager, its client list and the active
  // window. Nothing else on this connection selects events on the root.
  XSelectInput(display_, root_, PropertyChangeMask);
  // The order matters: `atoms_` is filled by position below, so a name added here needs its member
  // at the same place in Atoms.
  std::array<const char*, 10> names = {"_NET_CLIENT_LIST",   "_NET_SUPPORTING_WM_CHECK",
                                       "_NET_ACTIVE_WINDOW", "_NET_FRAME_EXTENTS",
                                       "_NET_WM_NAME",       "_NET_WM_PID",
                                       "_NET_WM_STATE",      "_NET_WM_STATE_HIDDEN",
                                       "UTF8_STRING",        "WM_STATE"};
  std::array<Atom, 10> atoms{};
  // One request for all the names. False has the server create an atom that does not exist yet, so
  // a property first set later is still recognised.
  XInternAtoms(display_, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
               atoms.data());
  atoms_ = Atoms{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4],
                 atoms[5], atoms[6], atoms[7], atoms[8], atoms[9]};
}

void Desktop::set_event_observer(std::function<void(const XEvent&)> observer) {
  observer_ = std::move(observer);
}

void Desktop::pump_events() {
  // QueuedAfterReading takes in what has already arrived without waiting for more, and XNextEvent
  // is called only with an event queued, so this never blocks.
  while (XEventsQueued(display_, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // Noted before the observer hears of it, so that an observer asking this object about the
    // window does not get the answer from before the event.
    note(event);
    if (observer_) observer_(event);
  }
}

void Desktop::note(const XEvent& event) {
  // Extension events (what a window was drawn in) change no geometry.
  if (event.type >= LASTEvent) return;
  if (event.type != PropertyNotify) {
    // Structure events are rare (a move, a resize, a mapping): forgetting
    // every kept geometry then costs nothing and misses no relation between
    // a frame and its client.
    for (auto& [window, record] : watched_) {
      record.attributes.reset();
      record.root_origin.reset();
    }
  }
  if (event.type == DestroyNotify) {
    const Window gone = event.xdestroywindow.window;
    // The whole record goes, its event mask included: the server may give the same id to a new
    // window, for which events must be selected again.
    watched_.erase(gone);
    if (manager_check_ && *manager_check_ == gone) forget_manager();
    return;
  }
  if (event.type != PropertyNotify) return;
  const Window window = event.xproperty.window;
  const Atom atom = event.xproperty.atom;
  if (window == root_) {
    if (atom == atoms_.net_supporting_wm_check) {
      forget_manager();
    } else if (atom == atoms_.net_client_list) {
      managed_clients_.reset();
    } else if (atom == atoms_.net_active_window) {
      active_.reset();
    }
    return;
  }
  const auto found = watched_.find(window);
  // Events can still be queued for a window whose record was erased; there is nothing left to drop
  // for it.
  if (found == watched_.end()) return;
  Watched& record = found->second;
  // Either property can be the source of the title, as `read_title` falls back from one to the
  // other.
  if (atom == atoms_.net_wm_name || atom == XA_WM_NAME) {
    record.title.reset();
  } else if (atom == XA_WM_CLASS || atom == atoms_.net_wm_pid || atom == XA_WM_CLIENT_MACHINE) {
    // The owner is put together from these three properties, so a change of any one has it read
    // again.
    record.owner.reset();
  } else if (atom == atoms_.net_frame_extents) {
    record.manager_extents.reset();
  } else if (atom == atoms_.wm_state) {
    record.iconic.reset();
  } else if (atom == atoms_.net_wm_state) {
    record.hidden.reset();
  }
}

// A new manager also brings a new client list, frames and active window.
void Desktop::forget_manager() {
  manager_check_.reset();
  managed_clients_.reset();
  active_.reset();
  for (auto& [window, record] : watched_) record.manager_extents.reset();
}

// Adds `mask` to the events selected on `window`; false, with no record left, when the window is
// gone. Any pointer to its record is then no longer valid.
bool Desktop::select(Window window, long mask) {
  Watched& record = watched_[window];
  if ((record.mask & mask) == mask) return true;
  ErrorTrap trap(display_);
  // XSelectInput replaces this connection's earlier selection on the window, so the old mask is
  // sent along. Otherwise adding property events to a manager's check window would end the report
  // of its destruction.
  XSelectInput(display_, window, record.mask | mask);
  // One round trip, once per window: a window that is gone must not be
  // mistaken for one whose changes we hear about.
  if (trap.failed()) {
    watched_.erase(window);
    return false;
  }
  record.mask |= mask;
  return true;
}

// Marks the window as one whose attributes and root position are kept between calls. Windows not
// marked are read from the server each time, since nothing guarantees that their moves are
// reported.
bool Desktop::keep_geometry(Window window) {
  if (!select(window, StructureNotifyMask)) return false;
  watched_[window].geometry = true;
  return true;
}

Desktop::Watched* Desktop::watched(Window window) {
  // Selected before anything is read: a change after the read is then
  // always reported.
  if (!select(window, PropertyChangeMask | StructureNotifyMask)) return nullptr;
  return &watched_[window];
}

bool Desktop::manager_alive() {
  if (!manager_check_) {
    // A manager that died leaves its properties behind; only a check window
    // that still names itself proves one is running. Its destruction says
    // when it stops.
    Window alive = None;
    const auto check = read_cardinal(display_, root_, atoms_.net_supporting_wm_check, XA_WINDOW);
    // Selected before the window's own property is read, so that a destruction after that read is
    // reported and clears the answer.
    if (check && *check != None && select(static_cast<Window>(*check), StructureNotifyMask)) {
      const auto self = read_cardinal(display_, *check, atoms_.net_supporting_wm_check, XA_WINDOW);
      if (self && *self == *check) alive = static_cast<Window>(*check);
    }
    // None is kept as an answer too, so a desktop without a manager is not asked again on each
    // call. A change of the root's property clears it.
    manager_check_ = alive;
  }
  return *manager_check_ != None;
}

// The list returned is overwritten by the next call, whichever way it is made.
const ClientList& Desktop::client_list() {
  if (manager_alive()) {
    if (!managed_clients_) {
      // When the manager offers no list, nothing is kept: the property is tried again on the next
      // call and the window tree is used meanwhile.
      if (const auto list = read_property(display_, root_, atoms_.net_client_list, XA_WINDOW)) {
        managed_clients_.emplace();
        for (const unsigned long window : list->items32()) managed_clients_->push_back(window);
      }
    }
    if (managed_clients_) {
      // Copied into storage kept between calls: no allocation once it is
      // large enough.
      listed_.clients.assign(managed_clients_->begin(), managed_clients_->end());
      listed_.from_manager = true;
      return listed_;
    }
  }
  // No manager that keeps a list: the root's children, and for a frame of a
  // manager without one, the client inside it.
  listed_.clients.clear();
  listed_.from_manager = false;
  if (const auto root = query_tree(display_, root_)) {
    for (const Window child : *root) {
      // Depth 2 looks at the child, its children and its grandchildren. Where none has WM_STATE,
      // the child itself is listed.
      const Window client = client_inside(child, 2);
      listed_.clients.push_back(client != None ? client : child);
    }
  }
  return listed_;
}

std::optional<Window> Desktop::top_level_of(Window window) {
  // Climbs one parent per round trip until the parent is the root. The root itself, having no
  // parent, is returned as it is; a window that goes during the climb, or one more than 64 levels
  // deep, gives nothing.
  for (int depth = 0; depth < 64 && window != None; ++depth) {
    const auto node = query_tree(display_, window);
    if (!node) return std::nullopt;
    if (node->parent == node->root || node->parent == None) return window;
    window = node->parent;
  }
  return std::nullopt;
}

// The client window (the one with WM_STATE) at or below `top`, or None.
Window Desktop::client_inside(Window top, int depth) {
  if (read_property(display_, top, atoms_.wm_state, atoms_.wm_state)) return top;
  if (depth == 0) return None;
  const auto node = query_tree(display_, top);
  if (!node) return None;
  // Depth first, in the order of the tree: one child's descendants are searched before its next
  // sibling. A child that has gone gives None, and the search goes on.
  for (const Window child : *node) {
    const Window client = client_inside(child, depth - 1);
    if (client != None) return client;
  }
  return None;
}

const std::string& Desktop::title_of(Window window) {
  Watched* record = watched(window);
  if (record == nullptr) return no_title_;
  // An empty title is kept as well, since only a missing value means not yet read. The reference
  // returned holds until an event drops the title or the record.
  if (!record->title) record->title = read_title(window);
  return *record->title;
}

std::string Desktop::read_title(Window window) {
  // _NET_WM_NAME comes first because it is UTF-8 by definition and needs no conversion; WM_NAME
  // may be in several encodings, told apart by its type below.
  if (const auto name = read_property(display_, window, atoms_.net_wm_name, atoms_.utf8_string);
      name && name->format() == 8) {
    return std::string(reinterpret_cast<const char*>(name->bytes()), name->count());
  }
  const auto name = read_property(display_, window, XA_WM_NAME);
  if (!name || name->format() != 8) return {};
  if (name->type() == XA_STRING) return latin1_to_utf8(name->bytes(), name->count());
  if (name->type() == atoms_.utf8_string) {
    return std::string(reinterpret_cast<const char*>(name->bytes()), name->count());
  }
  // COMPOUND_TEXT and the like: let Xlib convert.
  XTextProperty text{const_cast<unsigned char*>(name->bytes()), name->type(), name->format(),
                     name->count()};
  TextList list;
  // Only negative results are errors. A positive one counts characters that could not be
  // converted, and the list is still filled.
  if (Xutf8TextPropertyToTextList(display_, &text, list.out_list(), list.out_count()) < Success) {
    return {};
  }
  return list.joined();
}

const WindowOwner& Desktop::owner_of(Window window) {
  Watched* record = watched(window);
  if (record == nullptr) return no_owner_;
  if (!record->owner) record->owner = read_owner(window);
  return *record->owner;
}

WindowOwner Desktop::read_owner(Window window) {
  WindowOwner owner;
  // Two NUL-terminated strings: the instance name, then the class name.
  if (const auto wm_class = read_property(display_, window, XA_WM_CLASS, XA_STRING);
      wm_class && wm_class->format() == 8) {
    owner.window_class = latin1_to_utf8(wm_class->bytes(), wm_class->count());
    std::string& names = owner.window_class;
    while (!names.empty() && names.back() == '\0') names.pop_back();
    // With the trailing NULs gone, only the one between the names is left: "dosbox\0DOSBox\0"
    // becomes "dosbox DOSBox", without a space at the end.
    std::replace(names.begin(), names.end(), '\0', ' ');
  }
  // A process id means something only on the machine the program runs on.
  if (const auto machine = read_property(display_, window, XA_WM_CLIENT_MACHINE, XA_STRING);
      machine && machine->format() == 8) {
    const std::string name(reinterpret_cast<const char*>(machine->bytes()), machine->count());
    // Returns with the window class alone when the program runs elsewhere. A window that names no
    // machine is taken as local.
    if (name != this_machine()) return owner;
  }
  if (const auto pid = read_cardinal(display_, window, atoms_.net_wm_pid, XA_CARDINAL)) {
    owner.program = program_of_process(static_cast<long>(*pid));
  }
  return owner;
}

std::optional<Extents> Desktop::frame_extents(Window client) {
  const auto client_attributes = attributes(client);
  if (!client_attributes) return std::nullopt;
  // The client's own border counts as frame too; managers usually set it
  // to zero.
  const int border = client_attributes->border_width;
  Extents extents{border, border, border, border};
  // Without a running manager the extents property may be left over from one that has stopped, so
  // the border alone counts.
  if (!manager_alive()) return extents;
  Watched* record = watched(client);
  if (record == nullptr) return std::nullopt;
  if (!record->manager_extents) record->manager_extents = read_manager_extents(client);
  const std::array<int, 4>& frame = *record->manager_extents;
  // The property lists left, right, top, bottom. With a border of 1 and a property of 4, 4, 24, 4
  // the extents come to 5, 5, 25 and 5.
  extents.left += frame[0];
  extents.right += frame[1];
  extents.top += frame[2];
  extents.bottom += frame[3];
  return extents;
}

std::array<int, 4> Desktop::read_manager_extents(Window client) {
  const auto frame = read_property(display_, client, atoms_.net_frame_extents, XA_CARDINAL);
  // A missing or malformed property counts as no frame, four zeros. The caller keeps that until
  // the property changes.
  if (!frame || frame->format() != 32 || frame->count() < 4) return {};
  const std::vector<unsigned long> items = frame->items32();
  return {static_cast<int>(items[0]), static_cast<int>(items[1]), static_cast<int>(items[2]),
          static_cast<int>(items[3])};
}

bool Desktop::minimized(Window client) {
  // Asked before the record is fetched, because the check may itself add or erase records through
  // `select`.
  const bool manager = manager_alive();
  Watched* record = watched(client);
  if (record == nullptr) return false;
  if (!record->iconic) record->iconic = read_iconic(client);
  if (*record->iconic) return true;
  // WM_STATE is enough by itself, but _NET_WM_STATE_HIDDEN counts only while a manager is running
  // to keep it up to date.
  if (!manager) return false;
  if (!record->hidden) record->hidden = read_hidden(client);
  return *record->hidden;
}

bool Desktop::withdrawn(Window client) {
  // Read from the server on each call, not kept, so the answer does not wait for events to be
  // pumped. A missing property counts as withdrawn, and so does a window that has gone.
  const auto state = read_cardinal(display_, client, atoms_.wm_state, atoms_.wm_state);
  return !state || static_cast<int>(*state) == WithdrawnState;
}

bool Desktop::read_iconic(Window client) {
  const auto state = read_cardinal(display_, client, atoms_.wm_state, atoms_.wm_state);
  return state && static_cast<int>(*state) == kIconicState;
}

bool Desktop::read_hidden(Window client) {
  const auto states = read_property(display_, client, atoms_.net_wm_state, XA_ATOM);
  if (!states) return false;
  const std::vector<unsigned long> items = states->items32();
  // The property holds a set of states in no fixed order, so the whole list is searched.
  return std::find(items.begin(), items.end(), atoms_.net_wm_state_hidden) != items.end();
}

std::optional<Window> Desktop::active_window() {
  if (!manager_alive()) return std::nullopt;
  if (!active_) {
    const auto active = read_cardinal(display_, root_, atoms_.net_active_window, XA_WINDOW);
    // Marks the question as answered even when no window is active, so that the property is not
    // read again until it changes or the manager does.
    active_.emplace();
    if (active && *active != None) *active_ = static_cast<Window>(*active);
  }
  return *active_;
}

std::optional<Window> Desktop::input_focus() {
  Window focus = None;
  int revert_to = 0;
  XGetInputFocus(display_, &focus, &revert_to);
  // PointerRoot means that the focus follows the pointer, so there is no single window to name.
  if (focus == None || focus == PointerRoot) return std::nullopt;
  return focus;
}

std::optional<XWindowAttributes> Desktop::attributes(Window window) {
  const auto found = watched_.find(window);
  if (found == watched_.end() || !found->second.geometry) return read_attributes(window);
  Watched& record = found->second;
  // A failed read leaves the field empty, so the next call tries again.
  if (!record.attributes) record.attributes = read_attributes(window);
  return record.attributes;
}

std::optional<std::pair<int, int>> Desktop::translate(Window from, Window to) {
  const auto found = watched_.find(from);
  // Only positions relative to the root are kept. One relative to another window would need a
  // place for each pair, so it is read each time.
  if (to != root_ || found == watched_.end() || !found->second.geometry) {
    return read_translation(from, to);
  }
  Watched& record = found->second;
  if (!record.root_origin) record.root_origin = read_translation(from, to);
  return record.root_origin;
}

std::optional<XWindowAttributes> Desktop::read_attributes(Window window) {
  ErrorTrap trap(display_);
  XWindowAttributes attributes;
  // The call waits for the server's reply, so an error for a window that is gone has arrived by
  // the time it returns. The trap has to be set first: Xlib's default handler would end the
  // program.
  if (XGetWindowAttributes(display_, window, &attributes) == 0 || trap.failed_already()) {
    return std::nullopt;
  }
  return attributes;
}

std::optional<std::pair<int, int>> Desktop::read_translation(Window from, Window to) {
  ErrorTrap trap(display_);
  int x = 0;
  int y = 0;
  Window child = None;
  // Translates the point 0, 0, so the result is where the top-left corner of `from` lies in `to`.
  // The call also returns False when the two are on different screens.
  if (!XTranslateCoordinates(display_, from, to, 0, 0, &x, &y, &child) || trap.failed_already()) {
    return std::nullopt;
  }
  return std::pair{x, y};
}

}  // namespace velodial::x11
