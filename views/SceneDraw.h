#pragma once

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <vector>

/// The scene of one edit-view frame as a list of steps, drawn a part at a time: each part runs
/// steps, and the runs of a large mesh's draws (DrawRuns), until its budget of primitives is
/// spent; the next part goes on where the last one stopped. A large scene on a software renderer
/// is so drawn over several turns of the event loop, and the window takes input in between.
/// Every step starts from one GL state and sets what it needs beyond it: parts may lie far apart,
/// with other drawing between, and a step cut short is run again from its start.
class SceneDraw
{
public:
    /// A step draws with the runs of its draws limited by setDrawRuns.
    using Step = std::function<void()>;

    /// A scene whose content the digest names (a part is drawn only while it still holds); start
    /// sets the GL state every step starts from and runs before each.
    SceneDraw(quint64 digest, Step start) : m_digest(digest), m_start(std::move(start)) {}

    quint64 digest() const { return m_digest; }
    void add(Step step) { m_steps.push_back(std::move(step)); }

    /// Draws the next part: steps from where the last part stopped until budget primitives were
    /// drawn (at least one run). With beside on, a large mesh's buffers are made beside the window
    /// and the part stops at the step that waits for them. True once the last step is drawn whole.
    bool drawPart(std::size_t budget, bool beside);
    /// The part stopped at a step whose mesh waits for its buffers.
    bool waiting() const { return m_waiting; }
    /// Parts that drew something.
    int partsDrawn() const { return m_parts; }

private:
    quint64 m_digest;
    Step m_start;
    std::vector<Step> m_steps;
    /// The next step to draw, and the runs of it drawn already.
    std::size_t m_next = 0;
    std::size_t m_runsDone = 0;
    bool m_waiting = false;
    int m_parts = 0;
};

/// Covers the viewport (a scissor box limits it) with one quad under the GL state as set, the
/// texture coordinates running 0..1 over it; the matrices are left as they were.
void coverViewport();
