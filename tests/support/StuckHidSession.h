#pragma once
#include <memory>
#include <span>
#include <stop_token>

#include "core/Transport.h"
#include "core/threading/CountdownLatch.h"
#include "tests/support/Blocker.h"

namespace Tovra::Testing {

// A session whose reads ignore the stop until `stuck` opens, as a driver that never completes a
// cancelled transfer; then they return 0 bytes. `closed` counts down when the session goes.
class StuckHidSession final : public Core::IHidSession {
public:
    StuckHidSession(std::shared_ptr<Blocker> stuck, std::shared_ptr<Core::CountdownLatch> closed)
        : stuck_(std::move(stuck)), closed_(std::move(closed)) {}
    ~StuckHidSession() override { closed_->CountDown(); }
    void WriteOutput(std::span<const std::uint8_t>, std::stop_token) override {}
    int ReadInput(std::span<std::uint8_t>, std::stop_token) override {
        stuck_->Wait();
        return 0;
    }
    void WriteFeature(std::span<const std::uint8_t>, std::stop_token) override {}
    void ReadFeature(std::span<std::uint8_t>, std::stop_token) override {}

private:
    std::shared_ptr<Blocker> stuck_;
    std::shared_ptr<Core::CountdownLatch> closed_;
};

}  // namespace Tovra::Testing
