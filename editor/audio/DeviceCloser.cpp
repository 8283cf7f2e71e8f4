#include "DeviceCloser.h"

#include <SDL.h>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace audio {

namespace {

// One thread per closing device: closes take a while each, and a user who plays sound after sound
// must not find them queued up (SDL holds at most 16 devices open).
class Closer {
  public:
    ~Closer() { waitAll(); }

    void close(std::uint32_t device, std::function<void()> after) {
        const std::lock_guard lock(mutex_);
        reapFinished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        closing_.push_back({std::thread([device, after = std::move(after), done] {
                                SDL_CloseAudioDevice(device);
                                if (after) after();
                                done->store(true);
                            }),
                            done});
    }

    void waitAll() {
        std::list<Closing> all;
        {
            const std::lock_guard lock(mutex_);
            all.swap(closing_);
        }
        for (Closing& c : all)
            c.thread.join();
    }

  private:
    struct Closing {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void reapFinished() {
        for (auto it = closing_.begin(); it != closing_.end();) {
            if (!it->done->load()) {
                ++it;
                continue;
            }
            it->thread.join();
            it = closing_.erase(it);
        }
    }

    std::mutex mutex_;
    std::list<Closing> closing_;
};

Closer& closer() {
    static Closer instance;
    return instance;
}

} // namespace

void closeLater(std::uint32_t device, std::function<void()> after) {
    closer().close(device, std::move(after));
}

void waitForClosedDevices() {
    closer().waitAll();
}

} // namespace audio
