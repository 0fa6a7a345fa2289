// Shared helpers for the unit tests.
#pragma once

#include <cstddef>
#include <functional>

namespace korvel::test {

// While alive, makes the retrying allocators fail for every request the predicate picks (it sees
// the 0-based number of the attempt and the size). Attempts are counted per scope.
class FailAllocations {
public:
    explicit FailAllocations(std::function<bool(std::size_t attempt, std::size_t size)> pick);
    // Fails every attempt.
    FailAllocations();
    ~FailAllocations();
    FailAllocations(const FailAllocations&) = delete;
    FailAllocations& operator=(const FailAllocations&) = delete;
    std::size_t attempts() const;
};

}  // namespace korvel::test
