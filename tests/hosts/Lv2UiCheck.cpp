// selvane-lv2-ui-check: an LV2 host with a UI, as small as one can be, for the test of the LV2
// plug-in's UI (Lv2Ui.*). It runs the plug-in on a thread of its own the whole time and opens,
// closes and opens again the plug-in's UI in an X11 window of its own, as hosts embed UIs. It
// hands the UI every control port's value when it opens and whenever the test's script changes
// one, takes the UI's port writes as a host does (they become the ports' values), and clicks
// where it is told. What it saw goes to standard output, one line each:
//
//   open ROUND | closed ROUND | write PORT VALUE | touch PORT 0/1 | size WIDTH HEIGHT | done
//
//   selvane-lv2-ui-check BUNDLE-FOLDER CLICK-X CLICK-Y       (DISPLAY names the X server)
//
// In the second opening, it sets the Sync port to 1 and clicks at CLICK-X, CLICK-Y of the UI.

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

struct Host
{
    std::map<std::string, LV2_URID> urids;
    std::mutex lock; ///< between the UI's writes and the audio thread's reads of the ports
    std::vector<float> controls;
    std::vector<char> isInputControl;
};

[[gnu::format (printf, 1, 2)]] void say (const char* format, ...)
{
    va_list values;
    va_start (values, format);
    std::vprintf (format, values);
    va_end (values);
    std::printf ("\n");
    std::fflush (stdout);
}

int fail (const char* what)
{
    say ("%s", what);
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: selvane-lv2-ui-check BUNDLE-FOLDER CLICK-X CLICK-Y\n");
        return 2;
    }
    const std::string bundlePath = std::string (argv[1]) + "/";
    const int clickX = std::atoi (argv[2]), clickY = std::atoi (argv[3]);

    Host host;
    LV2_URID_Map map { &host.urids,
                       [] (LV2_URID_Map_Handle h, const char* uri) -> LV2_URID
                       {
                           auto& table = *static_cast<std::map<std::string, LV2_URID>*> (h);
                           return table.emplace (uri, static_cast<LV2_URID> (table.size() + 1)).first->second;
                       } };
    LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature* pluginFeatures[] = { &mapFeature, nullptr };

    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri (world, nullptr, bundlePath.c_str());
    lilv_world_load_bundle (world, bundle);
    const LilvPlugin* plugin = nullptr;
    LILV_FOREACH (plugins, it, lilv_world_get_all_plugins (world))
    plugin = lilv_plugins_get (lilv_world_get_all_plugins (world), it);
    if (plugin == nullptr)
    {
        say ("no plug-in in %s", bundlePath.c_str());
        return 1;
    }
    LilvInstance* instance = lilv_plugin_instantiate (plugin, 48000.0, pluginFeatures);
    if (instance == nullptr)
        return fail ("no instance");

    // Every port connected: audio to buffers of one block, controls to the host's values.
    constexpr uint32_t block = 256;
    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    host.controls.assign (numPorts, 0.0f);
    host.isInputControl.assign (numPorts, 0);
    std::vector<float> playing (numPorts, 0.0f); // the values run() reads
    std::vector<std::vector<float>> audio;
    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    std::vector<float*> inputs;
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            audio.emplace_back (block, 0.0f);
            lilv_instance_connect_port (instance, i, audio.back().data());
            if (lilv_port_is_a (plugin, port, inputClass))
                inputs.push_back (audio.back().data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            LilvNode* def = nullptr;
            lilv_port_get_range (plugin, port, &def, nullptr, nullptr);
            host.controls[i] = playing[i] = def != nullptr ? lilv_node_as_float (def) : 0.0f;
            lilv_node_free (def);
            host.isInputControl[i] = lilv_port_is_a (plugin, port, inputClass) ? 1 : 0;
            lilv_instance_connect_port (instance, i, &playing[i]);
        }
    }

    // The audio thread: a quiet tone through the plug-in, the ports' values taken at each block.
    std::atomic<bool> running { true };
    lilv_instance_activate (instance);
    std::thread audioThread (
        [&]
        {
            uint64_t frame = 0;
            while (running)
            {
                {
                    const std::lock_guard<std::mutex> guard (host.lock);
                    for (uint32_t i = 0; i < numPorts; ++i)
                        if (host.isInputControl[i] != 0)
                            playing[i] = host.controls[i];
                }
                for (uint32_t n = 0; n < block; ++n, ++frame)
                    for (auto* in : inputs)
                        in[n] = 0.1f * std::sin (2.0f * 3.14159265f * 220.0f * static_cast<float> (frame) / 48000.0f);
                lilv_instance_run (instance, block);
                std::this_thread::sleep_for (2ms);
            }
        });

    // The UI's code: the plug-in's own binary, as the bundle names it.
    LilvUIs* uis = lilv_plugin_get_uis (plugin);
    const LilvUI* ui = nullptr;
    LILV_FOREACH (uis, it, uis)
    ui = lilv_uis_get (uis, it);
    if (ui == nullptr)
        return fail ("no UI");
    char* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    void* library = dlopen (binaryPath, RTLD_NOW);
    lilv_free (binaryPath);
    const auto descriptorFunction =
        library != nullptr ? reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor")) : nullptr;
    const LV2UI_Descriptor* descriptor = descriptorFunction != nullptr ? descriptorFunction (0) : nullptr;
    if (descriptor == nullptr)
        return fail ("no UI descriptor");

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return fail ("no display");
    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 940, 720, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    LV2UI_Resize resize { &host, [] (LV2UI_Feature_Handle, int width, int height)
                          {
                              say ("size %d %d", width, height);
                              return 0;
                          } };
    LV2UI_Touch touch { &host, [] (LV2UI_Feature_Handle, uint32_t port, bool grabbed)
                        { say ("touch %u %d", port, grabbed ? 1 : 0); } };
    LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance) };
    LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
    LV2_Feature resizeFeature { LV2_UI__resize, &resize };
    LV2_Feature touchFeature { LV2_UI__touch, &touch };
    const LV2_Feature* uiFeatures[] = { &mapFeature,    &instanceFeature, &parentFeature,
                                        &resizeFeature, &touchFeature,    nullptr };
    const auto write =
        [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& h = *static_cast<Host*> (controller);
        if (protocol != 0 || size != sizeof (float) || port >= h.controls.size())
            return say ("write %u with protocol %u and size %u", port, protocol, size);
        float value = 0.0f;
        std::memcpy (&value, buffer, sizeof (float));
        say ("write %u %g", port, static_cast<double> (value));
        const std::lock_guard<std::mutex> guard (h.lock);
        h.controls[port] = value;
    };

    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (
        descriptor->extension_data != nullptr ? descriptor->extension_data (LV2_UI__idleInterface) : nullptr);
    if (idle == nullptr)
        return fail ("no idle interface");

    LilvNode* syncSymbol = lilv_new_string (world, "delaySync");
    const uint32_t syncPort = lilv_port_get_index (plugin, lilv_plugin_get_port_by_symbol (plugin, syncSymbol));
    lilv_node_free (syncSymbol);
    const char* pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (plugin));
    for (int round = 1; round <= 3; ++round)
    {
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle handle =
            descriptor->instantiate (descriptor, pluginUri, bundlePath.c_str(), write, &host, &widget, uiFeatures);
        if (handle == nullptr || widget == nullptr)
            return fail ("the UI did not open");
        say ("open %d", round);
        const auto tellPort = [&] (uint32_t port, float value)
        { descriptor->port_event (handle, port, sizeof (float), 0, &value); };
        {
            std::vector<std::pair<uint32_t, float>> values;
            {
                const std::lock_guard<std::mutex> guard (host.lock);
                for (uint32_t i = 0; i < numPorts; ++i)
                    if (host.isInputControl[i] != 0)
                        values.emplace_back (i, host.controls[i]);
            }
            for (const auto& [port, value] : values)
                tellPort (port, value);
        }
        const auto idleFor = [&] (std::chrono::milliseconds time)
        {
            const auto until = std::chrono::steady_clock::now() + time;
            while (std::chrono::steady_clock::now() < until)
            {
                idle->idle (handle);
                std::this_thread::sleep_for (10ms);
            }
        };
        idleFor (1000ms);
        if (round == 2)
        {
            // Sync turned on by the host (as a preset or automation would), then the player
            // clicks it: the UI must write it off.
            {
                const std::lock_guard<std::mutex> guard (host.lock);
                host.controls[syncPort] = 1.0f;
            }
            tellPort (syncPort, 1.0f);
            idleFor (300ms);
            say ("click");
            XTestFakeMotionEvent (display, -1, clickX, clickY, CurrentTime);
            XTestFakeButtonEvent (display, 1, True, CurrentTime);
            XTestFakeButtonEvent (display, 1, False, 20);
            XFlush (display);
            idleFor (1000ms);
        }
        descriptor->cleanup (handle);
        say ("closed %d", round);
        std::this_thread::sleep_for (200ms); // audio goes on with no UI
    }

    running = false;
    audioThread.join();
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
    lilv_uis_free (uis);
    for (auto* n : { audioClass, controlClass, inputClass, bundle })
        lilv_node_free (n);
    lilv_world_free (world);
    say ("done");
    return 0;
}
