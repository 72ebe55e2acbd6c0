// A small LV2 host on Debian's lilv, as a packaging test uses it: finds the
// plugin by URI among the bundles on LV2_PATH, checks that it is an instrument
// with a MIDI input and two audio outputs, instantiates it, restores a saved
// state naming a WAV file the way a host restores a session, and plays note 60
// until it sounds.
//
//   korvid_lv2_host_check URI WAV_FILE SAMPLE_RATE
//
// Prints what it found and the peak of each output; exits 0 only when both
// outputs sounded.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // Frames per run call. It is also given to the plugin as both its minimum and maximum block
    // length, so every run is exactly this long.
    constexpr uint32_t blockSize = 512;

    // The URID map given to the plugin and used by the host. A new URI gets the next integer,
    // starting at 1, and a URI seen before gets its first ID again, so host and plugin agree on
    // every ID for the whole run.
    struct UridMap
    {
        static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& ids = static_cast<UridMap*> (handle)->ids;
            // emplace leaves an existing entry alone and returns it, so for a repeated URI the
            // size + 1 value is discarded. The first URI gets 1, the second gets 2, and asking for
            // the first again still gives 1.
            return ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1)).first->second;
        }

        std::map<std::string, LV2_URID> ids;
        // The feature's handle points at this object, so a UridMap must stay where it is while the
        // feature is in use; main keeps one on its stack for the whole run.
        LV2_URID_Map feature { this, map };
    };

    // JUCE plugins keep their LV2 state as the processor's state bytes in
    // JUCE's own printable encoding (length, '.', six bits per character).
    std::string juceStateText (const std::string& bytes)
    {
        static const char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        // Bits are rounded up to whole characters: 4 bytes are 32 bits, and (32 + 5) / 6 gives 6
        // characters, the last one holding 2 real bits and 4 zero bits.
        const auto numChars = (bytes.size() * 8 + 5) / 6;
        // The text starts with the byte count in decimal and a dot, such as "4." for four bytes.
        auto text = std::to_string (bytes.size()) + ".";

        for (size_t i = 0; i < numChars; ++i)
        {
            int value = 0;

            for (int bit = 0; bit < 6; ++bit)
            {
                // Within each byte, bits are taken lowest first. Bit b of a character comes from
                // overall bit i * 6 + b, and bits past the last byte count as zero.
                const auto index = i * 6 + static_cast<size_t> (bit);

                if (index / 8 < bytes.size() && ((static_cast<unsigned char> (bytes[index / 8]) >> (index % 8)) & 1) != 0)
                    value |= 1 << bit;
            }

            text += table[value];
        }

        return text;
    }

    // Puts a backslash before each '"' and each backslash, copies every other character unchanged,
    // and wraps the result in quotes.
    std::string jsonString (const std::string& text)
    {
        std::string quoted = "\"";

        for (const auto c : text)
        {
            if (c == '"' || c == '\\')
                quoted += '\\';

            quoted += c;
        }

        return quoted + "\"";
    }

    // An atom sequence buffer that the plugin reads (MIDI in) or fills (its output).
    struct SequenceBuffer
    {
        // The sequence header is set to the size of the body header alone, so it holds no events
        // yet; addMidi appends after it.
        void clearForInput (LV2_URID sequenceType)
        {
            std::fill (storage.begin(), storage.end(), uint64_t {});
            sequence()->atom = { sizeof (LV2_Atom_Sequence_Body), sequenceType };
        }

        void clearForOutput (LV2_URID chunkType)
        {
            // An output sequence is offered with its full capacity, here 8192 - 8 = 8184 bytes,
            // and type Chunk, so the plugin knows how much it may write.
            sequence()->atom = { static_cast<uint32_t> (storage.size() * sizeof (uint64_t) - sizeof (LV2_Atom)), chunkType };
        }

        void addMidi (LV2_URID midiType, uint8_t status, uint8_t data1, uint8_t data2)
        {
            struct
            {
                LV2_Atom_Event event;
                uint8_t message[3];
            } midi {};

            midi.event.time.frames = 0;
            midi.event.body = { 3, midiType };
            midi.message[0] = status;
            midi.message[1] = data1;
            midi.message[2] = data2;
            // The append copies the event header plus body.size bytes after it, so the three
            // message bytes must follow the event directly in the struct. The whole storage size
            // is passed as the capacity.
            lv2_atom_sequence_append_event (sequence(), static_cast<uint32_t> (storage.size() * sizeof (uint64_t)), &midi.event);
        }

        LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }

        std::vector<uint64_t> storage = std::vector<uint64_t> (1024);
    };

    // Returns 1, so main can end with return fail(...).
    int fail (const std::string& message)
    {
        std::fprintf (stderr, "%s\n", message.c_str());
        return 1;
    }
}

int main (int argc, char** argv)
{
    if (argc != 4)
        return fail ("usage: korvid_lv2_host_check URI WAV_FILE SAMPLE_RATE");

    const std::string uri = argv[1];
    const std::string wav = argv[2];
    const auto sampleRate = std::stod (argv[3]);

    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), lilv_world_free);
    // Loads every bundle lilv can find (on LV2_PATH when it is set); the plugin has to be among
    // them.
    lilv_world_load_all (world.get());

    auto* uriNode = lilv_new_uri (world.get(), uri.c_str());
    // The world owns the plugin it returns; only the URI node is freed here.
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uriNode);
    lilv_node_free (uriNode);

    if (plugin == nullptr)
        return fail ("No plugin <" + uri + "> on LV2_PATH");

    std::printf ("class: %s\n", lilv_node_as_string (lilv_plugin_class_get_label (lilv_plugin_get_class (plugin))));

    auto node = [&] (const char* name) { return lilv_new_uri (world.get(), name); };
    auto* audioPort  = node (LV2_CORE__AudioPort);
    auto* atomPort   = node (LV2_ATOM__AtomPort);
    auto* controlPort = node (LV2_CORE__ControlPort);
    auto* inputPort  = node (LV2_CORE__InputPort);
    auto* outputPort = node (LV2_CORE__OutputPort);
    auto* midiEvent  = node (LV2_MIDI__MidiEvent);

    UridMap urids;
    // The host uses the same map it gives the plugin, so the IDs it writes into sequences and MIDI
    // events match the plugin's.
    const auto urid = [&] (const char* name) { return UridMap::map (&urids, name); };

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<std::vector<float>> audio;
    std::vector<float> controls (numPorts, 0.0f);
    std::vector<SequenceBuffer> sequences (numPorts);
    std::vector<uint32_t> audioOutputs;
    int midiInputs = 0, audioInputs = 0;
    uint32_t midiInput = 0;

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);

        if (lilv_port_is_a (plugin, port, audioPort))
        {
            if (lilv_port_is_a (plugin, port, outputPort))
                audioOutputs.push_back (i);
            else
                ++audioInputs;
        }
        else if (lilv_port_is_a (plugin, port, atomPort) && lilv_port_is_a (plugin, port, inputPort)
                 && lilv_port_supports_event (plugin, port, midiEvent))
        {
            ++midiInputs;
            midiInput = i;
        }
    }

    std::printf ("audio inputs: %d\naudio outputs: %zu\nMIDI inputs: %d\n", audioInputs, audioOutputs.size(), midiInputs);

    // The check passes only with exactly one MIDI input, no audio inputs and two audio outputs, so
    // audioOutputs[0] and [1] can be used below.
    if (midiInputs != 1 || audioInputs != 0 || audioOutputs.size() != 2)
        return fail ("Not an instrument with one MIDI input and two audio outputs");

    // What every host gives: the URID map, bounded block lengths and their maximum.
    const int32_t maxBlock = blockSize;
    // Minimum and maximum both point at the same value, so the plugin may count on exactly
    // blockSize frames. The list ends with an all-zero entry.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };
    const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    // This null-terminated list is used both to instantiate the plugin and to restore its state.
    const LV2_Feature* features[] { &mapFeature, &boundedFeature, &optionsFeature, nullptr };

    auto* instance = lilv_plugin_instantiate (plugin, sampleRate, features);

    if (instance == nullptr)
        return fail ("The plugin did not instantiate");

    // Every list is sized by port index, not only by audio ports, so audio[i], controls[i] and
    // sequences[i] all line up with port i.
    audio.assign (numPorts, std::vector<float> (blockSize, 0.0f));
    // Control inputs (the "enabled" one among them) start at their defaults, as in any host.
    std::vector<float> defaults (numPorts, 0.0f);
    // Ports with no default come back as NaN and are set to 0 below.
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

    for (uint32_t i = 0; i < numPorts; ++i)
        controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];

    // Every port is connected before run. Ports that are neither audio nor control get a sequence
    // buffer.
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);

        if (lilv_port_is_a (plugin, port, audioPort))
            lilv_instance_connect_port (instance, i, audio[i].data());
        else if (lilv_port_is_a (plugin, port, controlPort))
            lilv_instance_connect_port (instance, i, &controls[i]);
        else
            lilv_instance_connect_port (instance, i, sequences[i].storage.data());
    }

    // A session as a host saved it: the plugin's state, naming the sample.
    const auto stateBytes = "{\"loop\":false,\"schema\":1,\"url\":\"\",\"folder\":\"\",\"sample\":" + jsonString (wav) + "}";
    // A preset in Turtle. The state property is the plugin URI with ":StateString" added, and its
    // value is the encoded JSON bytes.
    const auto stateTurtle = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "<urn:korvid:session> a pset:Preset ;\n"
                             "  lv2:appliesTo <" + uri + "> ;\n"
                             "  state:state [ <" + uri + ":StateString> \"" + juceStateText (stateBytes) + "\" ] .\n";
    // The URID map is passed so lilv can map the property URIs it reads.
    auto* state = lilv_state_new_from_string (world.get(), &urids.feature, stateTurtle.c_str());

    if (state == nullptr)
        return fail ("The saved state did not parse");

    // State is restored before activation. No port values are set (the callback is null), and the
    // flags are 0.
    lilv_state_restore (state, instance, nullptr, nullptr, 0, features);
    lilv_state_free (state);
    lilv_instance_activate (instance);

    // The plugin loads the sample on its own message thread, a little later:
    // play the note until it sounds, for at most ten seconds.
    float peaks[2] {};
    const auto sequenceType = urid (LV2_ATOM__Sequence);
    const auto chunkType = urid (LV2_ATOM__Chunk);
    const auto midiType = urid (LV2_MIDI__MidiEvent);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    // The loop stops as soon as both outputs have reached 0.1, or at the deadline.
    while (std::chrono::steady_clock::now() < deadline && (peaks[0] < 0.1f || peaks[1] < 0.1f))
    {
        // Each pass runs three blocks: note on in the first, nothing in the second, note off in
        // the third. That is 1536 frames, about 32 ms at 48000 Hz, followed by a 50 ms pause, so
        // every pass plays a fresh note.
        for (int step = 0; step < 3; ++step)
        {
            // Atom ports are reset before every block. The MIDI input is emptied so each event is
            // sent once, and each output gets its full capacity back, because the plugin rewrites
            // an output's size with what it wrote.
            for (uint32_t i = 0; i < numPorts; ++i)
                if (lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, i), atomPort))
                {
                    if (i == midiInput)
                        sequences[i].clearForInput (sequenceType);
                    else
                        sequences[i].clearForOutput (chunkType);
                }

            // 0x90 is note on and 0x80 is note off, both on MIDI channel 1, for note 60 (velocity
            // 100 on, 0 off).
            if (step == 0)
                sequences[midiInput].addMidi (midiType, 0x90, 60, 100);
            else if (step == 2)
                sequences[midiInput].addMidi (midiType, 0x80, 60, 0);

            lilv_instance_run (instance, blockSize);

            // Each output's peak is the largest absolute sample seen so far, across all blocks.
            for (size_t channel = 0; channel < 2; ++channel)
                for (const auto sample : audio[audioOutputs[channel]])
                    peaks[channel] = std::max (peaks[channel], std::abs (sample));
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    std::printf ("peaks at %.0f Hz: %.3f %.3f\n", sampleRate, peaks[0], peaks[1]);

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);

    for (auto* n : { audioPort, atomPort, controlPort, inputPort, outputPort, midiEvent })
        lilv_node_free (n);

    // Exits 0 only when both peaks reached 0.1; otherwise fail prints the message and returns 1.
    return peaks[0] >= 0.1f && peaks[1] >= 0.1f ? 0 : fail ("Note 60 stayed silent");
}
