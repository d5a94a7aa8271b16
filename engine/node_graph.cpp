/*
 * Turns boxes and wires into an ordered list of steps and renders that list block by block.
 * NodeGraph::compile checks the wires, sorts the boxes that reach the output, prepares their nodes
 * and aligns their latencies; it then calls group_voices before assign_buffers, which needs the
 * voice exits to know what must not be shared. CompiledGraph::process lets update_sleep choose the
 * voices to skip, then runs the remaining steps in order, each reading its sources' buffers and
 * writing its own. The nodes at the end are sources: a sine, a beat click, a sample player and a
 * bus reader.
 */
#include "engine/node_graph.h"

#include "engine/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vireon::engine {

namespace {

// The error text in compile spells out the highest input as 15, so the two must change together.
constexpr int32_t kMaxInputs = 16;

std::unique_ptr<CompiledGraph> fail(std::string* error, const char* message) {
    if (error != nullptr) *error = message;
    return nullptr;
}

// Channel 0 must already hold its n frames; a mono buffer is left as it is.
void copy_channel_zero(AudioBuffer& out, int n) {
    for (int c = 1; c < out.channels; ++c)
        std::memcpy(out.channel(c), out.channel(0), static_cast<size_t>(n) * sizeof(float));
}

int block_frames(const ProcessContext& ctx, const AudioBuffer& out) {
    return std::min(out.frames, ctx.frames);
}

// A voice's output below this (about -180 dB) counts as silence.
constexpr float kSilence = 1e-9f;

// A constant buffer carries its value in the first sample of channel 0, so that one sample decides
// for the whole block.
bool quiet(const AudioBuffer& buffer, int32_t frames) {
    if (buffer.constant) return std::fabs(buffer.channel(0)[0]) <= kSilence;
    for (int32_t c = 0; c < buffer.channels; ++c) {
        const float* x = buffer.channel(c);
        for (int32_t i = 0; i < frames; ++i)
            if (std::fabs(x[i]) > kSilence) return false;
    }
    return true;
}

bool wakes(const VoiceGroup& voice, const Event& e) {
    if (e.type == EventType::NoteOn || e.type == EventType::NoteOff) {
        // Without a voice knob nothing narrows down the notes this voice answers, so each of them
        // wakes it.
        if (voice.voiceKnobs.empty()) return true;
        for (const auto& [node, knob] : voice.voiceKnobs) {
            // The knob is rounded to a whole number: 2.6 answers channel 3, and a negative result
            // answers all channels. One matching knob is enough to wake the whole voice.
            const long answers = std::lround(node->knob_value(knob));
            if (answers < 0 || answers == e.channel) return true;
        }
        return false;
    }
    if (e.type == EventType::Knob) {
        if (e.nodeIndex == kAllNodes) return true;
        for (const DeviceNode* node : voice.devices)
            if (node->knobs.nodeIndex.load(std::memory_order_relaxed) ==
                static_cast<int32_t>(e.nodeIndex))
                return true;
        return false;
    }
    return true; // pitch bends and controllers reach every voice
}

// Groups the steps of each voice copy that can sleep: it reads only its own
// steps, has no delay lines and holds at least one node that reports rest.
void group_voices(CompiledGraph& graph, const std::vector<int32_t>& voiceOfStep) {
    std::vector<int32_t> tags;
    for (const int32_t tag : voiceOfStep)
        if (tag >= 0 && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
    graph.voiceOfStep.assign(graph.steps.size(), -1);
    for (const int32_t tag : tags) {
        VoiceGroup voice;
        bool closed = true;
        for (size_t s = 0; s < graph.steps.size(); ++s) {
            if (voiceOfStep[s] != tag) continue;
            const Step& step = graph.steps[s];
            voice.steps.push_back(static_cast<int32_t>(s));
            // step.latency already includes what arrives from upstream, so a single latent node on
            // the way in also rules the voice out.
            if (step.latency != 0) closed = false;
            for (size_t i = 0; i < step.inputSource.size(); ++i) {
                const int32_t source = step.inputSource[i];
                // An outside source, even one tagged -1, could send signal while the voice is
                // skipped, and nothing here would wake it for that.
                if (source >= 0 && voiceOfStep[source] != tag) closed = false;
                // A skipped step does not advance its delay lines, so a voice holding one has to
                // keep running.
                if (step.delays[i].delay > 0) closed = false;
            }
            Node* node = step.node.get();
            if (node == nullptr) continue;
            if (node->reports_voice_state()) voice.gates.push_back(node);
            if (auto* device = dynamic_cast<DeviceNode*>(node)) {
                voice.devices.push_back(device);
                uint32_t knob = 0;
                if (device->find_knob("voice", &knob)) voice.voiceKnobs.emplace_back(device, knob);
            }
        }
        // With no gates the all_of test in update_sleep would hold trivially, and the voice could
        // fall asleep on a quiet block alone.
        if (!closed || voice.gates.empty()) continue;
        for (const int32_t s : voice.steps) {
            // The graph's output is read by process and not by a step, so it counts as an exit
            // without having a reader.
            bool exit = s == graph.output;
            for (size_t reader = 0; reader < graph.steps.size() && !exit; ++reader) {
                if (voiceOfStep[reader] == tag) continue;
                const std::vector<int32_t>& sources = graph.steps[reader].inputSource;
                exit = std::find(sources.begin(), sources.end(), s) != sources.end();
            }
            if (exit) voice.exits.push_back(s);
        }
        const auto index = static_cast<int32_t>(graph.voices.size());
        // Steps get the index into graph.voices, not the tag. If tag 4 is refused and tag 7
        // accepted, the steps of 7 get 0 and those of 4 stay at -1.
        for (const int32_t s : voice.steps) graph.voiceOfStep[s] = index;
        graph.voices.push_back(std::move(voice));
    }
}

// Gives every step its output buffer. A module's output that only modules
// read, none through a delay line, is lean: one channel that may hold one
// value. Lean buffers are reused once their last reader has run (never by
// that reader itself), except the exits of voices that sleep, which must keep
// their silence while the voice is skipped. Every buffer is sized and written
// here, on the thread that builds, so the first block touches no fresh page.
void assign_buffers(CompiledGraph& graph, bool lean) {
    const size_t count = graph.steps.size();
    std::vector<int32_t> lastRead(count, -1);
    std::vector<char> leanOk(count, lean ? 1 : 0);
    for (size_t r = 0; r < count; ++r) {
        const Step& step = graph.steps[r];
        const bool moduleReader = step.node && step.node->reads_module_signals();
        for (size_t i = 0; i < step.inputSource.size(); ++i) {
            const int32_t source = step.inputSource[i];
            if (source < 0) continue;
            // Readers are visited in run order, so the last write leaves the latest one. A step
            // that nobody reads stays at -1 and its buffer is never handed on.
            lastRead[source] = static_cast<int32_t>(r);
            if (!moduleReader || step.delays[i].delay > 0) leanOk[source] = 0;
        }
    }
    std::vector<char> kept(count, 0); // never shared
    // An exit neither takes a used buffer nor gives its own away: another step writing there would
    // overwrite the silence that readers expect while the voice sleeps.
    for (const VoiceGroup& voice : graph.voices)
        for (const int32_t s : voice.exits) kept[s] = 1;

    std::vector<int32_t> bufferOf(count, -1);
    std::vector<char> bufferLean;
    std::vector<int32_t> spare;
    for (size_t s = 0; s < count; ++s) {
        const Step& step = graph.steps[s];
        const bool leanStep = leanOk[s] && static_cast<int32_t>(s) != graph.output && step.node &&
                              step.node->writes_mono();
        // The step picks its buffer before its sources are released, so it never writes over its
        // own input. In a lean chain of steps 0, 1, 2, step 0 takes buffer 0, step 1 takes buffer
        // 1 and then frees 0, and step 2 reuses 0.
        if (leanStep && !kept[s] && !spare.empty()) {
            bufferOf[s] = spare.back();
            spare.pop_back();
        } else {
            bufferOf[s] = static_cast<int32_t>(bufferLean.size());
            bufferLean.push_back(leanStep ? 1 : 0);
            // A full buffer must not reach the spare list, because the steps that draw from it
            // expect one channel.
            if (!leanStep) kept[s] = 1;
        }
        // Sources read for the last time here are free for the steps after.
        for (const int32_t source : step.inputSource) {
            if (source < 0 || lastRead[source] != static_cast<int32_t>(s) || kept[source]) continue;
            // A step may read one source on two inputs. Listing its buffer twice would let two
            // later steps own it at the same time.
            if (std::find(spare.begin(), spare.end(), bufferOf[source]) == spare.end())
                spare.push_back(bufferOf[source]);
        }
    }

    graph.buffers.resize(bufferLean.size());
    for (size_t b = 0; b < bufferLean.size(); ++b) {
        AudioBuffer& buffer = graph.buffers[b];
        buffer.resize(bufferLean[b] ? 1 : graph.channels, graph.maxFrames);
        buffer.constantAllowed = bufferLean[b] != 0;
    }
    // The steps keep raw pointers into graph.buffers, so that vector must not be resized from here
    // on.
    for (size_t s = 0; s < count; ++s)
        graph.steps[s].buffer = &graph.buffers[static_cast<size_t>(bufferOf[s])];
    // Delayed inputs were already pointed at their line's own buffer in compile, and unconnected
    // ones stay null.
    for (Step& step : graph.steps)
        for (size_t i = 0; i < step.inputSource.size(); ++i)
            if (step.inputSource[i] >= 0 && step.delays[i].delay <= 0)
                step.inputs[i] = graph.steps[static_cast<size_t>(step.inputSource[i])].buffer;
}

} // namespace

// The returned index is the number that connect, output and voiceOfBox use for this box.
int32_t NodeGraph::add_node(std::unique_ptr<Node> node) {
    boxes.emplace_back(std::move(node));
    return static_cast<int32_t>(boxes.size()) - 1;
}

int32_t NodeGraph::add_shared_node(std::shared_ptr<Node> node) {
    boxes.push_back(std::move(node));
    return static_cast<int32_t>(boxes.size()) - 1;
}

void NodeGraph::connect(uint32_t from, uint32_t to, uint32_t input) {
    wires.push_back({from, to, input});
}

// Every check that can fail comes before the first box is moved out, so a null result leaves the
// boxes and wires as they were. On success the steps own the nodes.
std::unique_ptr<CompiledGraph> NodeGraph::compile(double sampleRate, int32_t maxFrames,
                                                  int32_t channels, std::string* error) {
    const auto boxCount = static_cast<int32_t>(boxes.size());
    if (output < 0 || output >= boxCount) return fail(error, "no output box was set");
    if (maxFrames < 1 || channels < 1)
        return fail(error, "block size and channel count must be positive");
    for (size_t w = 0; w < wires.size(); ++w) {
        const Wire& wire = wires[w];
        // An index too large for int32_t turns negative here and is caught by the range test
        // below: 4294967295 becomes -1.
        const auto from = static_cast<int32_t>(wire.from);
        const auto to = static_cast<int32_t>(wire.to);
        if (from < 0 || from >= boxCount || to < 0 || to >= boxCount)
            return fail(error, "a connection refers to a box that does not exist");
        const auto input = static_cast<int32_t>(wire.input);
        if (input < 0 || input >= kMaxInputs)
            return fail(error, "an input number must be between 0 and 15");
        // An input slot stores a single source, so a second wire into it would silently replace
        // the first.
        for (size_t e = 0; e < w; ++e)
            if (wires[e].to == wire.to && wires[e].input == wire.input)
                return fail(error, "two wires are plugged into the same input");
    }

    // Reach backwards from the output.
    std::vector<char> marked(boxes.size(), 0);
    // Boxes that do not lead to the output stay unmarked: they get no step, are not prepared, and
    // are let go when boxes is cleared. The stack ends empty and is used again for the sort.
    std::vector<int32_t> stack{output};
    marked[output] = 1;
    while (!stack.empty()) {
        const int32_t box = stack.back();
        stack.pop_back();
        for (const Wire& wire : wires) {
            if (static_cast<int32_t>(wire.to) != box || marked[wire.from]) continue;
            marked[wire.from] = 1;
            stack.push_back(static_cast<int32_t>(wire.from));
        }
    }

    // Kahn's algorithm with a LIFO stack, lowest index popped first.
    std::vector<int32_t> indegree(boxes.size(), 0);
    // Counted per wire, not per source box. A box wired to two inputs of the same target adds two
    // here and takes two off in the sort.
    for (const Wire& wire : wires)
        if (marked[wire.from] && marked[wire.to]) ++indegree[wire.to];
    const auto markedCount = std::count(marked.begin(), marked.end(), 1);
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(markedCount));
    for (int32_t b = boxCount - 1; b >= 0; --b)
        if (marked[b] && indegree[b] == 0) stack.push_back(b);
    while (!stack.empty()) {
        const int32_t box = stack.back();
        stack.pop_back();
        order.push_back(box);
        for (const Wire& wire : wires) {
            if (static_cast<int32_t>(wire.from) != box || !marked[wire.to]) continue;
            if (--indegree[wire.to] == 0) stack.push_back(static_cast<int32_t>(wire.to));
        }
    }
    // Boxes on a loop never drop to zero open inputs, nor does anything behind them. With two
    // boxes feeding each other and one of them feeding the output, 0 of 3 are ordered.
    if (static_cast<long>(order.size()) < markedCount)
        return fail(error, "the connections form a loop (a box feeds itself)");

    auto graph = std::make_unique<CompiledGraph>();
    graph->maxFrames = maxFrames;
    graph->channels = channels;
    std::vector<int32_t> stepOfBox(boxes.size(), -1);
    graph->steps.resize(order.size());
    graph->nodeOfStep = order;
    for (size_t s = 0; s < order.size(); ++s) {
        const int32_t box = order[s];
        stepOfBox[box] = static_cast<int32_t>(s);
        Step& step = graph->steps[s];
        step.node = std::move(boxes[box]);
        step.box = box;
        Node* node = step.node.get();
        // A node already prepared for this rate and block size keeps its running state. Preparing
        // it again would also disturb it while an earlier graph that shares it may still be
        // playing.
        if (node != nullptr && !(node->prepared && node->preparedSampleRate == sampleRate &&
                                 node->preparedMaxFrames == maxFrames)) {
            node->prepare(sampleRate, maxFrames);
            node->prepared = true;
            node->preparedSampleRate = sampleRate;
            node->preparedMaxFrames = maxFrames;
        }
    }

    for (const Wire& wire : wires) {
        if (!marked[wire.from] || !marked[wire.to]) continue;
        Step& step = graph->steps[stepOfBox[wire.to]];
        const auto input = static_cast<size_t>(wire.input);
        // The list grows to the highest wired input and gaps stay at -1: wires on inputs 0 and 2
        // give three entries with -1 in the middle.
        if (step.inputSource.size() <= input) step.inputSource.resize(input + 1, -1);
        step.inputSource[input] = stepOfBox[wire.from];
    }

    // Run order guarantees that the sources' latencies are final before they are read. With
    // sources at 0 and 64 frames, arrival is 64, the first input gets a 64-frame delay and the
    // second none; a node adding 10 of its own makes the step's latency 74.
    for (Step& step : graph->steps) {
        int32_t arrival = 0;
        for (int32_t source : step.inputSource)
            if (source >= 0) arrival = std::max(arrival, graph->steps[source].latency);
        const int32_t own = step.node ? std::max(0, step.node->latency()) : 0;
        step.latency = own + arrival;
        step.delays.resize(step.inputSource.size());
        step.inputs.assign(step.inputSource.size(), nullptr);
        for (size_t i = 0; i < step.inputSource.size(); ++i) {
            const int32_t source = step.inputSource[i];
            if (source < 0) continue;
            DelayLine& line = step.delays[i];
            const int32_t d = arrival - graph->steps[source].latency;
            if (d >= 1) {
                line.delay = d;
                line.buffer.resize(channels, maxFrames);
                // Allocated here at full size so that process never has to allocate.
                line.history.assign(static_cast<size_t>(d) * channels, 0.0f);
                step.inputs[i] = &line.buffer;
            }
        }
    }

    graph->output = stepOfBox[output];
    graph->latency = graph->steps[graph->output].latency;
    // Translates from box order to run order; boxes beyond the end of voiceOfBox count as
    // belonging to no voice.
    std::vector<int32_t> voiceOfStep(order.size(), -1);
    for (size_t s = 0; s < order.size(); ++s)
        if (static_cast<size_t>(order[s]) < voiceOfBox.size())
            voiceOfStep[s] = voiceOfBox[static_cast<size_t>(order[s])];
    group_voices(*graph, voiceOfStep);
    assign_buffers(*graph, leanBuffers);
    boxes.clear();
    wires.clear();
    voiceOfBox.clear();
    output = -1;
    return graph;
}

// Renders at most maxFrames, the size the buffers were given. Where the block overruns out, only
// the copy is cut and the nodes still advance by the full n: a block of 128 at offset 448 of 512
// frames runs 128 and copies 64.
void CompiledGraph::process(const ProcessContext& ctx, AudioBuffer& out, int32_t outOffset) {
    const int32_t n = std::min(maxFrames, ctx.frames);
    if (outOffset < 0 || outOffset >= out.frames || n < 1) return;
    const int32_t room = std::min(n, out.frames - outOffset);
    if (steps.empty() || output < 0) {
        for (int32_t c = 0; c < out.channels; ++c)
            std::fill_n(out.channel(c) + outOffset, room, 0.0f);
        return;
    }
    ProcessContext local = ctx;
    local.frames = n;
    // Has to come before the steps run, since it judges silence by what the previous block left in
    // the exit buffers.
    if (!voices.empty()) update_sleep(ctx.events, n);
    for (size_t s = 0; s < steps.size(); ++s) {
        if (!voices.empty() && voiceOfStep[s] >= 0 &&
            voices[static_cast<size_t>(voiceOfStep[s])].asleep)
            continue;
        Step& step = steps[s];
        // Each history is a ring of d frames: the old sample is read out before the new one takes
        // its place, so a sample emerges exactly d frames later. All channels start from the same
        // position, which therefore moves once, after the channel loop. With d = 3, position 2 and
        // n = 4, r visits 2, 0, 1, 2 and the position becomes 0.
        for (size_t i = 0; i < step.delays.size(); ++i) {
            DelayLine& line = step.delays[i];
            const int32_t d = line.delay;
            if (d <= 0) continue;
            const AudioBuffer& src = *steps[step.inputSource[i]].buffer;
            const int32_t m = std::min(src.channels, line.buffer.channels);
            for (int32_t c = 0; c < m; ++c) {
                float* hist = line.history.data() + static_cast<size_t>(c) * d;
                const float* in = src.channel(c);
                float* dst = line.buffer.channel(c);
                int32_t r = line.position;
                for (int32_t f = 0; f < n; ++f) {
                    dst[f] = hist[r];
                    hist[r] = in[f];
                    if (++r == d) r = 0;
                }
            }
            line.position = static_cast<int32_t>((line.position + static_cast<int64_t>(n)) % d);
        }
        // The flag may be left over from another step sharing this buffer or from a voice's sleep.
        // If it stayed set, readers could take a varying block for a single value.
        step.buffer->constant = false;
        if (step.node) step.node->process(local, step.inputs, *step.buffer);
    }
    // Remembered so that the next update_sleep tests just the frames that were really written.
    lastFrames = n;
    const AudioBuffer& result = *steps[output].buffer;
    const int32_t chans = std::min(result.channels, out.channels);
    for (int32_t c = 0; c < chans; ++c)
        std::memcpy(out.channel(c) + outOffset, result.channel(c),
                    static_cast<size_t>(room) * sizeof(float));
}

// Sleeping voices need no skip_rest here, because their nodes have just been reset.
void CompiledGraph::reset() {
    for (Step& step : steps) {
        if (step.node) step.node->reset();
        for (DelayLine& line : step.delays) {
            std::fill(line.history.begin(), line.history.end(), 0.0f);
            line.position = 0;
        }
    }
    // Every voice wakes at rest; it falls asleep again once its outputs are quiet.
    for (VoiceGroup& voice : voices) {
        voice.asleep = false;
        voice.sleptFrames = 0;
    }
    // Zero keeps update_sleep from putting a voice to sleep on buffers rendered before the reset;
    // one block has to run first.
    lastFrames = 0;
}

// Runs once per block. A voice that falls asleep is skipped in this same block, so its count
// starts at frames and not at zero. With blocks of 128, three skipped blocks count 128, 256, 384;
// an event in the fourth hands 384 to skip_rest and that block is rendered normally.
void CompiledGraph::update_sleep(std::span<const Event> events, int32_t frames) {
    for (VoiceGroup& voice : voices) {
        const bool woken = std::any_of(events.begin(), events.end(),
                                       [&](const Event& e) { return wakes(voice, e); });
        if (voice.asleep) {
            voice.asleep = !woken;
            if (voice.asleep) {
                voice.sleptFrames += frames;
            } else {
                // Tells each node how much time passed without it. This must happen before the
                // steps of this block run.
                for (const int32_t s : voice.steps)
                    if (Node* node = steps[static_cast<size_t>(s)].node.get())
                        node->skip_rest(voice.sleptFrames);
                voice.sleptFrames = 0;
            }
        } else if (!woken && lastFrames > 0 &&
                   std::all_of(
                       voice.gates.begin(), voice.gates.end(),
                       [](const Node* g) { return g->voice_state() == VoiceState::Resting; }) &&
                   std::all_of(voice.exits.begin(), voice.exits.end(), [&](int32_t s) {
                       return quiet(*steps[static_cast<size_t>(s)].buffer, lastFrames);
                   })) {
            voice.asleep = true;
            voice.sleptFrames = frames;
            // The exits read as silence until the voice wakes, held where they may be.
            for (const int32_t s : voice.exits) {
                AudioBuffer& exit = *steps[static_cast<size_t>(s)].buffer;
                // Quiet still allows values up to kSilence, so the exits are set to exact zero.
                // The fill covers the whole buffer, not just this block, so a longer block later
                // in the sleep reads zeros too.
                std::fill(exit.samples.begin(), exit.samples.end(), 0.0f);
                exit.constant = exit.constantAllowed;
            }
        }
        if (!voice.asleep) ++voiceBlocks;
    }
}

void SineNode::prepare(double rate, int) {
    sampleRate = rate;
    // Starts at the requested gain, so the first block after preparing does not ramp.
    currentGain = gain.load(std::memory_order_relaxed);
}

void SineNode::reset() {
    phase = 0.0;
}

void SineNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const>, AudioBuffer& out) {
    const int n = block_frames(ctx, out);
    if (n < 1 || out.channels < 1) return;
    const float target = gain.load(std::memory_order_relaxed);
    const double increment = frequency / sampleRate;
    float* dst = out.channel(0);
    for (int i = 0; i < n; ++i) {
        // Using i + 1 makes the last frame land on the target: from 0 to 1 over 4 frames the gains
        // are 0.25, 0.5, 0.75, 1.
        const float g = currentGain +
                        static_cast<float>(i + 1) / static_cast<float>(n) * (target - currentGain);
        dst[i] = static_cast<float>(std::sin(dsp::kTwoPi * phase)) * g;
        phase += increment;
        // Phase counts whole turns. Dropping the integer part keeps it from growing and losing
        // precision, even when one increment exceeds a full turn.
        if (phase >= 1.0) phase -= std::floor(phase);
    }
    currentGain = target;
    copy_channel_zero(out, n);
}

void MetronomeNode::prepare(double rate, int) {
    sampleRate = rate;
    // A click lasts 60 ms, which is 2880 frames at 48000 Hz.
    clickLength = static_cast<int32_t>(rate * 0.06);
    clickPosition = -1;
}

void MetronomeNode::reset() {
    clickPosition = -1;
}

void MetronomeNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                            AudioBuffer& out) {
    const int n = block_frames(ctx, out);
    if (n < 1 || out.channels < 1) return;
    out.clear(n);
    if (!ctx.playing) {
        // Stopping cuts a sounding click short, so its tail does not appear when playback resumes.
        clickPosition = -1;
        return;
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(ctx.tempo > 0.0) || !(ctx.sampleRate > 0.0)) return;
    // Frames per beat, kept fractional so that rounding does not pile up over a long song: 48000
    // Hz at 120 beats per minute gives 24000.
    const double f = ctx.sampleRate * 60.0 / ctx.tempo;
    const auto pos = static_cast<double>(ctx.position);
    // Finds the first beat whose rounded-up frame is not before the block. At position 30000 with
    // 24000 frames per beat, floor gives beat 1 at frame 24000, which has passed, so b becomes 2
    // and next 48000.
    auto b = static_cast<int64_t>(std::floor(pos / f));
    while (std::ceil(f * static_cast<double>(b)) < pos) ++b;
    auto next = static_cast<int64_t>(std::ceil(f * static_cast<double>(b)));
    const int64_t perBar = std::max(1, ctx.beatsPerBar);
    float* dst = out.channel(0);
    for (int i = 0; i < n; ++i) {
        if (ctx.position + i == next) {
            clickPosition = 0;
            const int64_t inBar = (b - barStartBeat) % perBar;
            // The remainder in C++ takes the sign of the dividend, so perBar is added before the
            // second modulo. Beat 1 with bars counted from beat 3 in 4/4 gives -2, then 2: no
            // accent.
            accent = (inBar + perBar) % perBar == 0;
            ++b;
            next = static_cast<int64_t>(std::ceil(f * static_cast<double>(b)));
        }
        // clickPosition outlives the block, so a click that starts near the end of one block
        // carries on in the next.
        if (clickPosition < 0) continue;
        const double t = clickPosition / sampleRate;
        const double freq = accent ? 1500.0 : 1000.0;
        const double amp = accent ? 0.8 : 0.5;
        // The cosine starts at its peak, which gives the click a sharp attack; after 60 ms the
        // decay has brought it down to about 3 % of amp.
        dst[i] = static_cast<float>(std::exp(-60.0 * t) * amp * std::cos(dsp::kTwoPi * freq * t));
        if (++clickPosition >= clickLength) clickPosition = -1;
    }
    copy_channel_zero(out, n);
}

void BufferSourceNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                               AudioBuffer& out) {
    const int n = block_frames(ctx, out);
    if (n < 1 || out.channels < 1) return;
    out.clear(n);
    if (!samples || channels < 1 || samples->empty()) return;
    // Never read past the vector, whatever the declared frame count.
    const int64_t available =
        std::min<int64_t>(frames, static_cast<int64_t>(samples->size()) / channels);
    const float* data = samples->data();
    for (int c = 0; c < out.channels; ++c) {
        // Outputs beyond the source's channels repeat its last one: mono goes to all of them, and
        // stereo into four gives 0, 1, 1, 1.
        const int src = std::min(channels - 1, c);
        float* dst = out.channel(c);
        for (int i = 0; i < n; ++i) {
            const int64_t f = ctx.position + i;
            // Frames before the start or past the end keep the zeros written by clear, so a
            // negative position is silent.
            if (f >= 0 && f < available) dst[i] = data[src + static_cast<int64_t>(channels) * f];
        }
    }
}

// The bus is borrowed, not owned: it has to stay alive while the block runs. A null bus gives
// silence.
void BusInputNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                           AudioBuffer& out) {
    const int n = block_frames(ctx, out);
    if (n < 1 || out.channels < 1) return;
    if (bus == nullptr) {
        out.clear(n);
        return;
    }
    const int m = std::min(bus->channels, out.channels);
    const int k = std::min(n, bus->frames - busOffset);
    if (busOffset < 0 || k < 1) return;
    for (int c = 0; c < m; ++c)
        std::memcpy(out.channel(c), bus->channel(c) + busOffset,
                    static_cast<size_t>(k) * sizeof(float));
}

} // namespace vireon::engine
