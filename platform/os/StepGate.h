#pragma once

// Named points inside long work (an import's conversion, its copy into the project) where a test
// can hold the work for as long as it needs to look at the window meanwhile, whatever the speed of
// the build or the machine. Work passes a gate nobody holds at the cost of one atomic load.

#include <string>

namespace mx {

/// Called by work at the named point: returns at once unless a StepGateHold holds that gate; then
/// waits until the hold is released or the work is asked to stop (cancelRequested()).
void passStepGate(const char* name);

/// Holds the named gate from construction until release() or destruction.
class StepGateHold
{
public:
    explicit StepGateHold(std::string name);
    ~StepGateHold();
    StepGateHold(const StepGateHold&) = delete;
    StepGateHold& operator=(const StepGateHold&) = delete;

    /// True once work has arrived at the gate (it waits there until the release).
    bool reached() const;
    /// Lets waiting and later work through.
    void release();

private:
    std::string m_name;
};

} // namespace mx
