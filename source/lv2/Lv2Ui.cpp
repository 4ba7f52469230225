// The LV2 plug-in's UI: our editor, on the processor of the instance the host hands over. The
// ports belong to the host, so the editor's parameter objects mirror them: a port's new value
// (the host's automation, a preset it loads) sets the parameter, and a control the player moves
// is written to its port, from where the plug-in reads it as from any other host.

#include "MessageLoop.h"

#include "Lv2Instance.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace sv::lv2
{
namespace
{
    // Returns the first matching feature's data, or null when none matches or the array is null.
    template <typename Data> Data featureData (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return static_cast<Data> ((*f)->data);
        return nullptr;
    }

    // One embedded editor window: it relays the player's parameter moves and gestures to the
    // host's ports, and the editor's size changes to the host.
    class Ui final : private juce::Component,
                     private juce::ComponentListener,
                     private juce::AudioProcessorParameter::Listener
    {
    public:
        Ui (LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, LV2UI_Widget* widget, Instance& plugin,
            LV2UI_Widget parent, const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn)
            : write (writeIn), controller (controllerIn), processor (plugin.getProcessor()), resizeFeature (resizeIn),
              touchFeature (touchIn), editor (processor.createEditorIfNeeded())
        {
            for (auto* parameter : processor.getParameters())
                parameter->addListener (this);
            if (editor == nullptr)
                return;

            setSize (editor->getWidth(), editor->getHeight());
            addAndMakeVisible (*editor);
            setOpaque (true);
            setVisible (false);
            removeFromDesktop();
            // Embeds the wrapper in the host's parent window; an editor that takes no keyboard
            // focus leaves key presses to the host.
            addToDesktop (editor->getWantsKeyboardFocus() ? 0 : juce::ComponentPeer::windowIgnoresKeyPresses, parent);
            editor->addComponentListener (this);
            *widget = getWindowHandle();
            setVisible (true);
            requestResize();
        }

        ~Ui() override
        {
            for (auto* parameter : processor.getParameters())
                parameter->removeListener (this);
            if (editor != nullptr)
            {
                editor->removeComponentListener (this);
                // The processor learns of the editor's deletion before the unique_ptr member
                // destroys it, after this wrapper has stopped listening to it.
                processor.editorBeingDeleted (editor.get());
            }
        }

        /** The host tells us a port's value: the parameter shows it. */
        void portEvent (std::uint32_t index, std::uint32_t size, std::uint32_t format, const void* buffer)
        {
            // Only a single float (format 0) for a parameter's port is taken; the bypass, latency,
            // meter and atom ports are left alone.
            if (format != 0 || size != sizeof (float) || buffer == nullptr || ! port::isParameter (index))
                return;
            float value = 0.0f;
            std::memcpy (&value, buffer, sizeof (float));
            // The ports follow the parameter table's order, so port 4 is the processor's parameter
            // 0.
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (
                processor.getParameters()[static_cast<int> (index - port::firstParameter)]);
            if (parameter == nullptr || ! std::isfinite (value))
                return;
            const auto normalised = parameter->convertTo0to1 (value);
            // A value the parameter already holds, such as one the UI just wrote coming back, is
            // dropped without notifying anyone.
            if (juce::exactlyEqual (normalised, parameter->getValue()))
                return;
            // setValueNotifyingHost calls parameterValueChanged on this thread; the flag, set for
            // this call only, stops that callback from writing the value back to its port.
            const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);
            parameter->setValueNotifyingHost (normalised);
        }

        int resize (int width, int height)
        {
            // A host resize reaches componentMovedOrResized through the editor's setBounds; the
            // flag keeps it from going straight back to the host as a request.
            const juce::ScopedValueSetter<bool> fromHost (hostRequestedResize, true);
            setSize (width, height);
            return 0;
        }

        void idle() { messageLoop->processPendingEvents(); }

    private:
        // Only changes made on the message thread, where the UI runs, are written to ports;
        // changes from any other thread are not sent.
        void parameterValueChanged (int index, float normalised) override
        {
            // Only the player's own moves go to the host: a value the host sent is its own already.
            if (applyingHostValue || ! juce::MessageManager::existsAndIsCurrentThread())
                return;
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
            if (parameter == nullptr)
                return;
            // Ports carry the plain value in the parameter's unit: 0.5 on a linear 0 to 10 range
            // is written as 5.
            const float plain = parameter->convertFrom0to1 (normalised);
            write (controller, port::firstParameter + static_cast<std::uint32_t> (index), sizeof (float), 0, &plain);
        }

        void parameterGestureChanged (int index, bool starting) override
        {
            // Gestures reach the host only when it offers the touch feature, with the same port
            // numbers as write.
            if (touchFeature != nullptr && touchFeature->touch != nullptr &&
                juce::MessageManager::existsAndIsCurrentThread())
                touchFeature->touch (touchFeature->handle, port::firstParameter + static_cast<std::uint32_t> (index),
                                     starting);
        }

        void resized() override
        {
            if (editor != nullptr)
                editor->setBounds (getLocalBounds());
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            if (wasResized && ! hostRequestedResize)
                requestResize();
        }

        void requestResize()
        {
            if (editor == nullptr)
                return;
            if (resizeFeature != nullptr && resizeFeature->ui_resize != nullptr)
                resizeFeature->ui_resize (resizeFeature->handle, editor->getWidth(), editor->getHeight());
            setSize (editor->getWidth(), editor->getHeight());
        }

        // Declared first, so destroyed last, after the editor: the shared message loop stays alive
        // through the editor's teardown.
        juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> messageLoop;
        LV2UI_Write_Function write;
        LV2UI_Controller controller;
        BypassProcessor& processor;
        const LV2UI_Resize* resizeFeature;
        const LV2UI_Touch* touchFeature;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        bool applyingHostValue = false;
        bool hostRequestedResize = false;
    };
} // namespace
} // namespace sv::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (std::uint32_t index)
{
    using sv::lv2::Ui;
    static const LV2UI_Descriptor descriptor {
        sv::lv2::uiUri,
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
            LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        {
            using sv::lv2::featureData;
            // Holds the shared message loop while the Ui is built, so the loop exists before the
            // editor is made.
            const juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> messageLoop;
            auto* plugin = featureData<sv::lv2::Instance*> (features, LV2_INSTANCE_ACCESS_URI);
            auto* parent = featureData<LV2UI_Widget> (features, LV2_UI__parent);
            // Without the running instance, a parent window, a write function or a widget slot, no
            // UI is made and the host gets null.
            if (plugin == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
                return nullptr;
            return new Ui (write, controller, widget, *plugin, parent,
                           featureData<const LV2UI_Resize*> (features, LV2_UI__resize),
                           featureData<const LV2UI_Touch*> (features, LV2_UI__touch));
        },
        [] (LV2UI_Handle ui)
        {
            // Keeps the shared loop's count above zero through the delete, so the Ui's own
            // reference is not the last one to go.
            const juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> messageLoop;
            delete static_cast<Ui*> (ui);
        },
        [] (LV2UI_Handle ui, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
        { static_cast<Ui*> (ui)->portEvent (port, size, format, buffer); },
        [] (const char* uri) -> const void*
        {
            static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle ui)
                                                     {
                                                         static_cast<Ui*> (ui)->idle();
                                                         return 0;
                                                     } };
            // The handle field stays null: the host passes the UI's own handle, which the lambda
            // turns back into the Ui.
            static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle ui, int width, int height)
                                               { return static_cast<Ui*> (ui)->resize (width, height); } };
            if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
                return &idle;
            if (std::strcmp (uri, LV2_UI__resize) == 0)
                return &resize;
            return nullptr;
        }
    };
    return index == 0 ? &descriptor : nullptr;
}
