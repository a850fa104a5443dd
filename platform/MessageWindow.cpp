/*
 * Runs window procedures on the threads that own the windows, passing messages between threads
 * through one queue per thread. A send looks up the window's owner, puts a SentMessage in that
 * thread's queue and sleeps on the sender's own queue until the receiver has run the procedure and
 * marked the message done. Posted messages wait separately until GetWindowMessage returns them for
 * the caller to dispatch. Locks are released before a procedure is called, since it may call back
 * into these functions.
 */
#include "platform/MessageWindow.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/LastError.h"
#include "platform/WinError.h"

namespace platform {

namespace {

class MessageQueue;

// A message on its way to another thread's window. Its place in the receiving queue is guarded
// by that queue's mutex; `done`, `failed` and `result` by the sending queue's. `keepAlive` holds
// what the message points at until the window has handled it, even after a timed send gave up.
struct SentMessage {
    WindowMessage message;
    std::shared_ptr<const void> keepAlive;
    // Weak, so a message still running does not keep the queue of an ended sender alive; Complete
    // then has nobody to tell and returns.
    std::weak_ptr<MessageQueue> sender;
    bool done = false;
    bool failed = false;
    intptr_t result = 0;
};

class MessageQueue {
  public:
    std::mutex mutex;
    // One condition for everything a thread sleeps on: a sent or posted message, quit, or the
    // answer to its own send. Waiters must recheck what they wait for after each wake.
    std::condition_variable changed;
    std::deque<WindowMessage> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quitPosted = false;
    int quitCode = 0;
    // Set under the mutex when the thread ends; Send and PostWindowMessage check it under the same
    // lock, so nothing enters a queue that no thread will drain.
    bool retired = false;
};

struct WindowRecord {
    std::string className;
    std::string windowName;
    WindowProcedure procedure = nullptr;
    std::shared_ptr<MessageQueue> owner;
    void* userData = nullptr;
};

struct ClassRecord {
    std::string name;
    WindowProcedure procedure = nullptr;
};

// Guards the window and class tables; never held while a queue's mutex is taken or a
// procedure runs.
std::mutex g_mutex;
std::map<Window, WindowRecord>& Windows() {
    static auto* windows = new std::map<Window, WindowRecord>();
    return *windows;
}
std::vector<ClassRecord>& Classes() {
    static auto* classes = new std::vector<ClassRecord>();
    return *classes;
}
// Guarded by g_mutex and only counted up (0x10000, then 0x10001), so the map is in creation order
// and FindMessageWindow meets the oldest match first.
Window g_nextWindow = 0x10000;

bool Same(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

void Retire(const std::shared_ptr<MessageQueue>& queue);

// The calling thread's queue; retired when the thread ends, taking its windows with it.
struct QueueHolder {
    std::shared_ptr<MessageQueue> queue;
    uint32_t failures = 0;
    ~QueueHolder() {
        if (queue) {
            Retire(queue);
        }
    }
};
thread_local QueueHolder t_holder;

std::shared_ptr<MessageQueue> CurrentQueue() {
    if (!t_holder.queue) {
        t_holder.queue = std::make_shared<MessageQueue>();
    }
    return t_holder.queue;
}

// Writes the answer under the sender's mutex, so it cannot fall between the sender's test of
// `done` and its sleep, which would lose the wake-up.
void Complete(const std::shared_ptr<SentMessage>& sent, intptr_t result, bool failed) {
    auto sender = sent->sender.lock();
    if (!sender) {
        return;
    }
    std::lock_guard<std::mutex> lock(sender->mutex);
    sent->result = result;
    sent->failed = failed;
    sent->done = true;
    sender->changed.notify_all();
}

// Copies the procedure out so that callers run it without g_mutex; a procedure calling
// SetWindowUserData would otherwise deadlock.
bool LookupProcedure(Window window, WindowProcedure* procedure) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Windows().find(window);
    if (it == Windows().end()) {
        return false;
    }
    *procedure = it->second.procedure;
    return true;
}

// Runs on the receiving thread. The window is looked up again because it may have been destroyed
// while the message was queued; the sender then gets a failure instead of waiting on.
void Process(const std::shared_ptr<SentMessage>& sent) {
    WindowProcedure procedure = nullptr;
    if (!LookupProcedure(sent->message.window, &procedure)) {
        Complete(sent, 0, true);
        return;
    }
    const WindowMessage& m = sent->message;
    const intptr_t result = procedure(m.window, m.message, m.wParam, m.lParam);
    Complete(sent, result, false);
}

// Sets `retired` and empties the queue in one locked step, so a racing message is either among the
// orphans failed here or is refused by the flag.
void Retire(const std::shared_ptr<MessageQueue>& queue) {
    std::deque<std::shared_ptr<SentMessage>> orphans;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->retired = true;
        // Moved out so that Complete locks the senders' mutexes after this one is released. No two
        // queue mutexes are held together, which rules out a deadlock between threads sending to
        // each other.
        orphans.swap(queue->sent);
        queue->posted.clear();
    }
    for (const auto& sent : orphans) {
        Complete(sent, 0, true);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = Windows().begin(); it != Windows().end();) {
        it = it->second.owner == queue ? Windows().erase(it) : std::next(it);
    }
}

std::shared_ptr<MessageQueue> OwnerOf(Window window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Windows().find(window);
    return it == Windows().end() ? nullptr : it->second.owner;
}

// Handles one message sent to the calling thread, if there is one; the lock is released while
// the procedure runs.
bool HandleOneSent(MessageQueue& self, std::unique_lock<std::mutex>& lock) {
    if (self.sent.empty()) {
        return false;
    }
    // The message leaves the queue before its procedure runs, so a timed sender that no longer
    // finds it there knows it was taken up.
    auto incoming = self.sent.front();
    self.sent.pop_front();
    lock.unlock();
    Process(incoming);
    lock.lock();
    return true;
}

// A null `timeoutMs` means no limit. On failure the last error is set and `*result` stays as it
// was.
bool Send(Window window, const WindowMessage& message, const uint32_t* timeoutMs, intptr_t* result,
          std::shared_ptr<const void> keepAlive) {
    auto target = OwnerOf(window);
    if (!target) {
        SetLastError(kErrorInvalidWindowHandle);
        return false;
    }
    auto self = CurrentQueue();
    // Called directly, so the timeout does not apply: the send lasts as long as the procedure
    // does.
    if (target == self) {
        WindowProcedure procedure = nullptr;
        if (!LookupProcedure(window, &procedure)) {
            SetLastError(kErrorInvalidWindowHandle);
            return false;
        }
        *result = procedure(window, message.message, message.wParam, message.lParam);
        return true;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->message = message;
    sent->keepAlive = std::move(keepAlive);
    sent->sender = self;
    {
        std::lock_guard<std::mutex> lock(target->mutex);
        if (target->retired) {
            SetLastError(kErrorInvalidWindowHandle);
            return false;
        }
        target->sent.push_back(sent);
        target->changed.notify_all();
    }
    // Fixed once before the loop, so time spent on incoming messages counts against the limit:
    // with 100 ms, a 60 ms procedure run here leaves 40 ms to wait.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(timeoutMs != nullptr ? *timeoutMs : 0);
    std::unique_lock<std::mutex> lock(self->mutex);
    while (!sent->done) {
        // Two threads sending to each other would each wait for ever if neither handled incoming
        // messages here. The lock was released meanwhile, so `done` is tested again.
        if (HandleOneSent(*self, lock)) {
            continue;
        }
        if (timeoutMs == nullptr) {
            self->changed.wait(lock);
            continue;
        }
        if (self->changed.wait_until(lock, deadline) != std::cv_status::timeout || sent->done) {
            continue;
        }
        // Out of time: withdraw the message unless its window already took it up.
        lock.unlock();
        {
            std::lock_guard<std::mutex> targetLock(target->mutex);
            auto it = std::find(target->sent.begin(), target->sent.end(), sent);
            if (it != target->sent.end()) {
                target->sent.erase(it);
            }
        }
        lock.lock();
        // An answer that came while the lock was released is still used, although the time is up.
        // Otherwise the message was withdrawn or is still running, and a later result goes unread.
        if (!sent->done) {
            SetLastError(kErrorTimeout);
            return false;
        }
    }
    if (sent->failed) {
        SetLastError(kErrorInvalidWindowHandle);
        return false;
    }
    *result = sent->result;
    return true;
}

}  // namespace

bool RegisterWindowClass(const std::string& className, WindowProcedure procedure) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& existing : Classes()) {
        if (Same(existing.name, className.c_str())) {
            SetLastError(kErrorClassAlreadyExists);
            return false;
        }
    }
    Classes().push_back(ClassRecord{className, procedure});
    return true;
}

// The search for windows and the removal share one hold of g_mutex, so CreateMessageWindow cannot
// add a window of the class in between.
bool UnregisterWindowClass(const std::string& className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& classes = Classes();
    auto it = std::find_if(classes.begin(), classes.end(),
                           [&](const ClassRecord& c) { return Same(c.name, className.c_str()); });
    if (it == classes.end()) {
        SetLastError(kErrorClassDoesNotExist);
        return false;
    }
    for (const auto& [window, record] : Windows()) {
        (void)window;
        if (Same(record.className, className.c_str())) {
            SetLastError(kErrorClassHasWindows);
            return false;
        }
    }
    classes.erase(it);
    return true;
}

Window CreateMessageWindow(const std::string& className, const std::string& windowName,
                           void* createParameter) {
    Window window = kNoWindow;
    WindowProcedure procedure = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const auto& existing : Classes()) {
            if (Same(existing.name, className.c_str())) {
                procedure = existing.procedure;
            }
        }
        if (procedure == nullptr) {
            SetLastError(kErrorCannotFindWindowClass);
            return kNoWindow;
        }
        window = g_nextWindow++;
        WindowRecord record;
        record.className = className;
        record.windowName = windowName;
        record.procedure = procedure;
        record.owner = CurrentQueue();
        // Entered before kWmCreate is sent, so the procedure can already use the handle, for
        // example to set user data. An answer of -1 takes the record out again without a
        // kWmDestroy.
        Windows().emplace(window, std::move(record));
    }
    WindowCreation creation;
    creation.createParameter = createParameter;
    if (procedure(window, kWmCreate, 0, reinterpret_cast<intptr_t>(&creation)) == -1) {
        std::lock_guard<std::mutex> lock(g_mutex);
        Windows().erase(window);
        SetLastError(kErrorCannotFindWindowClass);
        return kNoWindow;
    }
    return window;
}

bool DestroyWindow(Window window) {
    WindowProcedure procedure = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = Windows().find(window);
        if (it == Windows().end()) {
            SetLastError(kErrorInvalidWindowHandle);
            return false;
        }
        // Reads the holder directly instead of calling CurrentQueue: a thread without a queue has
        // null here, which matches no owner, and does not get a queue just for asking.
        if (it->second.owner != t_holder.queue) {
            SetLastError(kErrorAccessDenied);
            return false;
        }
        procedure = it->second.procedure;
    }
    // The record stays in the table while kWmDestroy runs, so the procedure can still read its
    // user data. Sent messages left in the queue afterwards fail in Process.
    procedure(window, kWmDestroy, 0, 0);
    std::lock_guard<std::mutex> lock(g_mutex);
    Windows().erase(window);
    return true;
}

bool IsWindow(Window window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Windows().count(window) != 0;
}

Window FindMessageWindow(const char* className, const char* windowName) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& [window, record] : Windows()) {
        if ((className == nullptr || Same(record.className, className)) &&
            (windowName == nullptr || Same(record.windowName, windowName))) {
            return window;
        }
    }
    return kNoWindow;
}

bool SetWindowUserData(Window window, void* data) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Windows().find(window);
    if (it == Windows().end()) {
        SetLastError(kErrorInvalidWindowHandle);
        return false;
    }
    it->second.userData = data;
    return true;
}

void* WindowUserData(Window window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Windows().find(window);
    return it == Windows().end() ? nullptr : it->second.userData;
}

intptr_t SendWindowMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Stays 0 when Send fails, so 0 alone does not tell a failure from a procedure that answered
    // 0.
    intptr_t result = 0;
    Send(window, WindowMessage{window, message, wParam, lParam}, nullptr, &result, nullptr);
    return result;
}

bool SendWindowMessageTimeout(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                              uint32_t timeoutMs, intptr_t* result,
                              std::shared_ptr<const void> keepAlive) {
    intptr_t answer = 0;
    const bool sent = Send(window, WindowMessage{window, message, wParam, lParam}, &timeoutMs,
                           &answer, std::move(keepAlive));
    if (sent && result != nullptr) {
        *result = answer;
    }
    return sent;
}

bool PostWindowMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto target = OwnerOf(window);
    if (!target) {
        SetLastError(kErrorInvalidWindowHandle);
        return false;
    }
    std::lock_guard<std::mutex> lock(target->mutex);
    if (target->retired) {
        SetLastError(kErrorInvalidWindowHandle);
        return false;
    }
    target->posted.push_back(WindowMessage{window, message, wParam, lParam});
    target->changed.notify_all();
    return true;
}

// Sets a flag instead of queueing a message, so quit comes after everything posted, even what is
// posted later. A second call before the retrieval replaces the exit code.
void PostQuitMessage(int exitCode) {
    auto self = CurrentQueue();
    std::lock_guard<std::mutex> lock(self->mutex);
    self->quitPosted = true;
    self->quitCode = exitCode;
    self->changed.notify_all();
}

int GetWindowMessage(WindowMessage* message) {
    if (message == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return -1;
    }
    auto self = CurrentQueue();
    // Taken before the queue is looked at, so a forced failure loses no message.
    if (t_holder.failures > 0) {
        --t_holder.failures;
        SetLastError(kErrorInvalidWindowHandle);
        return -1;
    }
    std::unique_lock<std::mutex> lock(self->mutex);
    for (;;) {
        // Sent messages come first, then posted ones, then quit. Each one handled restarts the
        // loop, since the lock was released while its procedure ran and more may have arrived.
        if (HandleOneSent(*self, lock)) {
            continue;
        }
        if (!self->posted.empty()) {
            *message = self->posted.front();
            self->posted.pop_front();
            return 1;
        }
        if (self->quitPosted) {
            self->quitPosted = false;
            *message = WindowMessage{kNoWindow, kWmQuit, static_cast<uintptr_t>(self->quitCode), 0};
            return 0;
        }
        self->changed.wait(lock);
    }
}

intptr_t DispatchWindowMessage(const WindowMessage& message) {
    WindowProcedure procedure = nullptr;
    if (!LookupProcedure(message.window, &procedure)) {
        return 0;
    }
    return procedure(message.window, message.message, message.wParam, message.lParam);
}

intptr_t DefaultWindowProcedure(Window window, uint32_t message, uintptr_t /*wParam*/,
                                intptr_t /*lParam*/) {
    // The ownership check in DestroyWindow passes when this is called from the window's procedure,
    // which runs on the owning thread; kWmDestroy is handled before this returns.
    if (message == kWmClose) {
        DestroyWindow(window);
    }
    return 0;
}

void FailNextMessageRetrievals(uint32_t count) {
    CurrentQueue();
    t_holder.failures = count;
}

}  // namespace platform
