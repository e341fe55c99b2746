// A program with one planted race, run by the suppressions' test under ThreadSanitizer: a handler
// of the X server's events (the application's native event filter, which Qt's xcb plugin hands
// every event it reads) gives the event to a thread of its own, which writes into it, and
// returns without waiting for the thread in any way the sanitizer sees; the xcb plugin then frees
// the event. One side of the race is the plugin's free, the other the program's own write: a
// suppression that matched any frame of the plugin's would hide it.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class LeakingFilter : public QAbstractNativeEventFilter {
public:
    ~LeakingFilter() override {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || m_thread.joinable())
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        m_thread = std::thread([this, event] {
            event->pad[0] = 1;
            m_written.store(true, std::memory_order_relaxed);
        });
        // A relaxed flag orders nothing for the sanitizer: the event is freed after the write, in
        // no order the program makes.
        while (!m_written.load(std::memory_order_relaxed))
            std::this_thread::yield();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return false;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_written{false};
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    LeakingFilter filter;
    app.installNativeEventFilter(&filter);
    QWidget window;
    window.resize(40, 30);
    window.show();
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(2); });
    const int status = app.exec();
    app.removeNativeEventFilter(&filter);
    return status;
}
