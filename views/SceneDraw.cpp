/*
 * Draws a scene's steps in budgeted parts, resuming a step cut short by skipping the runs it
 * already drew, and draws one quad over the whole viewport.
 */
#include "views/SceneDraw.h"

#include "core/gui/GLDrawing.h"

#include <GL/gl.h>

bool SceneDraw::drawPart(std::size_t budget, bool beside)
{
    m_waiting = false;
    std::size_t spent = 0;
    while (m_next < m_steps.size() && spent < budget) {
        DrawRuns runs;
        runs.skip = m_runsDone;
        runs.limit = budget - spent;
        runs.beside = beside;
        if (m_start)
            m_start();
        setDrawRuns(&runs);
        m_steps[m_next]();
        setDrawRuns(nullptr);
        // A waiting step leaves m_next and m_runsDone unchanged, so the next part runs it again
        // from the same run.
        if (runs.waiting) {
            m_waiting = true;
            if (spent > 0)
                ++m_parts;
            return false;
        }
        spent += runs.drawn;
        // With skip 3, made 2 and seen 5, the step is whole and the next one starts at run 0; with
        // seen 7, the next part resumes at run 5.
        if (runs.skip + runs.made >= runs.seen) {
            ++m_next;
            m_runsDone = 0;
        } else {
            m_runsDone += runs.made;
        }
    }
    if (spent > 0)
        ++m_parts;
    return m_next >= m_steps.size();
}

void coverViewport()
{
    // Identity matrices put the quad's corners at clip-space ±1, so it covers the viewport.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
