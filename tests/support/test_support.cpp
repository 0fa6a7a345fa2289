#include "support/test_support.h"

#include <atomic>

#include "runtime/memory_hooks.h"

namespace korvel::test {
namespace {

std::function<bool(std::size_t, std::size_t)> g_pick;
std::atomic<std::size_t> g_attempts{0};

bool Hook(std::size_t size) { return g_pick(g_attempts.fetch_add(1), size); }

}  // namespace

FailAllocations::FailAllocations(std::function<bool(std::size_t, std::size_t)> pick) {
    g_pick = std::move(pick);
    g_attempts = 0;
    detail::SetAllocFailHook(&Hook);
}

FailAllocations::FailAllocations() : FailAllocations([](std::size_t, std::size_t) { return true; }) {}

FailAllocations::~FailAllocations() {
    detail::SetAllocFailHook(nullptr);
    g_pick = nullptr;
}

std::size_t FailAllocations::attempts() const { return g_attempts.load(); }

}  // namespace korvel::test
