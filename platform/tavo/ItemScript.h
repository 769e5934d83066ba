#pragma once

// The scripts a bundle carries (2d_script.js, script.js, 3d_script.js, the components' scripts),
// run for one item in a heap of its own. The heap is a sandbox: besides the language's own
// objects it holds only the functions registered here (print, console.log and the item-parameter
// functions, which reach this item only), and the item's scripts share one budget: the time of
// their loading (every file and every Init together), the time of each frame (Render and every
// other call until the next Render together), and one memory cap for the heap and for the copies
// the host keeps of the script's values (the parameters it stores, the values it hands over in a
// frame). The engine's built-ins, its compilers (scripts and regular expressions), its string
// comparisons and our functions count their work against it as the script's own code does, and
// the scripts' text together has a limit of its own: beyond it none of them is compiled. A script
// that runs past its time or its memory is stopped for good and the item is drawn with the
// built-in behaviour from then on; a script error is printed with its file and line and the call
// falls back to the built-in behaviour.
//
// What the renderer asks of the scripts:
//   nodes2d.CheckAction(action, face) (else checkFaceAction(action, face)): whether a face shows
//       a face action; face holds mouthOpen, eyeBlink, browRaise, mouthPucker (0..1),
//       pitchSpeed, yawSpeed (radians per second) and id.
//   Init(params) of nodes2d, bundle, component and sarvik once when the item is created, and
//       Render(params) every frame: 0 or false hides the item (for good from Init, for the frame
//       from Render). params holds item, frame, time (seconds since the item's first frame),
//       width, height and faces (the face objects).
//   onFrame(face): whether the item's meshes are drawn on that face.
//   uniformsFor(mesh): the values of the mesh's shader uniforms, where the item holds none.
//   setParam(name, value) / component.SetParam(name, value): told of every parameter set
//       through mxItemSetParam*; getParam(name) / component.GetParam(name): asked for the
//       parameters the item does not hold itself.

#include "platform/tavo/FaceTracker.h"
#include "platform/tavo/Renderer.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavo {

struct ScriptLimits
{
    /// Time for loading: the scripts' top-level code and every Init, together.
    std::chrono::milliseconds load{400};
    /// Time for one frame: Render and every later call until the next Render, together.
    std::chrono::milliseconds call{50};
    /// Memory of the heap and of the host's copies of the script's values.
    std::size_t memoryBytes = 32u << 20;
    /// Text of the item's scripts together: more is not compiled (none of them runs).
    std::size_t sourceBytes = 1u << 20;
};

class ItemScript
{
public:
    ~ItemScript();
    ItemScript(const ItemScript&) = delete;
    ItemScript& operator=(const ItemScript&) = delete;

    /// Runs the bundle's scripts for item handle (parameters in params, which must outlive the
    /// object) and calls their Init. Null when the bundle holds no script or no heap could be
    /// made (then the item keeps the built-in behaviour).
    static std::unique_ptr<ItemScript> load(const Bundle& bundle, int handle, std::map<std::string, Param>* params,
                                            const ScriptLimits& limits = ScriptLimits());

    /// False once the script was stopped: nothing is asked of it any more.
    bool running() const;
    /// Why the script was stopped (empty while it runs).
    const std::string& stopReason() const;
    /// False when Init said the item is not to be drawn.
    bool started() const { return m_started; }

    /// Render of every object for this frame (which starts the frame's time); false when one of
    /// them hides the item.
    bool render(int frameId, double seconds, int width, int height, const std::vector<TrackedFace>& faces);
    /// The script's answer whether the face shows action (none: no script function, an error, or
    /// a stopped script).
    std::optional<bool> checkAction(const std::string& action, const TrackedFace& face);
    /// onFrame(face) (none: no such function, an error, or a stopped script).
    std::optional<bool> drawOnFace(const TrackedFace& face);
    /// uniformsFor(mesh): the shader values the script gives one mesh (numbers, lists of
    /// numbers, picture names); empty when it gives none.
    std::map<std::string, Param> uniforms(const std::string& mesh);
    /// Tells the script about a parameter set from outside.
    void paramSet(const std::string& name, const Param& value);
    /// The script's value of a parameter (none when it has none or is not running).
    std::optional<Param> param(const std::string& name);

    struct Heap;

private:
    ItemScript() = default;
    std::unique_ptr<Heap> m_heap;
    bool m_started = true;
};

} // namespace tavo
