// What a VST3 host reads about each parameter, straight from the VST3 build's edit controller
// (the framework's own VST3 hosting keeps the parameter flags to itself): a choice is a list with
// a step per choice and a name for each, a switch is one step named off and on, a continuous
// control has no steps. Hosts such as Ardour show a parameter as a list of names only when it
// carries the list flag.

#include "TestHelpers.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

namespace
{
using namespace Steinberg;

// Asks the object for the interface named by iid; null when the object is null or queryInterface
// does not return kResultOk.
template <typename Interface> Interface* query (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

// Reads a VST3 String128, a zero-terminated UTF-16 array, into a juce::String for comparison.
juce::String text (const Vst::String128 s)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s)));
}

/** The VST3 build loaded as a host loads it: the module entered, its component and its edit
    controller made from the factory, initialised and connected. */
struct LoadedVst3
{
    // Each pointer stays null if its step failed; the destructor undoes only the steps that were
    // reached.
    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;

    LoadedVst3()
    {
        // The Linux x86-64 binary inside the VST3 bundle under the build's artefacts folder.
        const auto binary =
            juce::File (SELVANE_PLUGIN_ARTEFACTS).getChildFile ("VST3/Selvane.vst3/Contents/x86_64-linux/Selvane.so");
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here; RTLD_LOCAL
        // keeps the plug-in's symbols out of the global namespace.
        library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory* (*) ();
        auto entry = reinterpret_cast<Entry> (dlsym (library, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));
        // The constructor stops early if either entry point is missing or ModuleEntry, called with
        // the library handle, returns false.
        if (entry == nullptr || getFactory == nullptr || ! entry (library))
            return;
        factory = getFactory();
        if (factory == nullptr)
            return;

        // Takes the first audio effect class as the component and the first controller class as
        // the edit controller; later classes of either category are skipped.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            factory->getClassInfo (i, &info);
            const juce::String category (info.category);
            void* made = nullptr;
            if (category == kVstAudioEffectClass && component == nullptr &&
                factory->createInstance (info.cid, Vst::IComponent_iid, &made) == kResultOk)
                component = static_cast<Vst::IComponent*> (made);
            else if (category == kVstComponentControllerClass && controller == nullptr &&
                     factory->createInstance (info.cid, Vst::IEditController_iid, &made) == kResultOk)
                controller = static_cast<Vst::IEditController*> (made);
        }
        if (component == nullptr || controller == nullptr)
            return;
        // Both are initialised with no host context.
        component->initialize (nullptr);
        controller->initialize (nullptr);
        componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        // Each side is connected to the other, in both directions, as a host does before the two
        // exchange messages.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    // Tears down in the reverse of setup: disconnect, release the connection points, terminate and
    // release controller and component, release the factory, then call ModuleExit if present and
    // unload.
    ~LoadedVst3()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            controllerPoint->disconnect (componentPoint);
            componentPoint->disconnect (controllerPoint);
        }
        for (FUnknown* object : { static_cast<FUnknown*> (componentPoint), static_cast<FUnknown*> (controllerPoint) })
            if (object != nullptr)
                object->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (library != nullptr)
        {
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
                exit();
            dlclose (library);
        }
    }

    // The connection points are set last, so both being present means every earlier step
    // succeeded.
    bool ok() const { return controllerPoint != nullptr && componentPoint != nullptr; }
};
} // namespace

TEST (Vst3Host, ChoicesAreNamedListsAndSwitchesOnOffSteps)
{
    LoadedVst3 vst3;
    ASSERT_TRUE (vst3.ok()) << "the VST3 build did not load";

    SelvaneProcessor reference;
    const auto& ours = reference.getParameters();
    // The controller may report more parameters than the processor lists; only the first
    // ours.size() are checked, index by index in the same order.
    ASSERT_GE (vst3.controller->getParameterCount(), ours.size());
    for (int i = 0; i < ours.size(); ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (vst3.controller->getParameterInfo (i, info), kResultOk);
        auto* mine = dynamic_cast<juce::RangedAudioParameter*> (ours[i]);
        SCOPED_TRACE (mine->paramID.toStdString());
        EXPECT_EQ (text (info.title), mine->getName (128));
        const bool isList = (info.flags & Vst::ParameterInfo::kIsList) != 0;

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (mine))
        {
            EXPECT_TRUE (isList);
            // A choice of N names has N - 1 steps: three names give stepCount 2.
            ASSERT_EQ (info.stepCount, choice->choices.size() - 1);
            // step / stepCount lands on each choice: with stepCount 2, values 0, 0.5 and 1 must
            // read the names at indexes 0, 1 and 2.
            for (int step = 0; step <= info.stepCount; ++step)
            {
                Vst::String128 name {};
                ASSERT_EQ (
                    vst3.controller->getParamStringByValue (info.id, static_cast<double> (step) / info.stepCount, name),
                    kResultOk);
                EXPECT_EQ (text (name), choice->choices[step]);
            }
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (mine) != nullptr)
        {
            // A switch carries no list flag and one step, and its two ends must read Off and On.
            EXPECT_FALSE (isList);
            EXPECT_EQ (info.stepCount, 1);
            Vst::String128 off {}, on {};
            vst3.controller->getParamStringByValue (info.id, 0.0, off);
            vst3.controller->getParamStringByValue (info.id, 1.0, on);
            EXPECT_EQ (text (off), "Off");
            EXPECT_EQ (text (on), "On");
        }
        else
        {
            // Anything neither choice nor switch counts as continuous: no list flag and stepCount
            // 0.
            EXPECT_FALSE (isList);
            EXPECT_EQ (info.stepCount, 0);
        }
    }
}
