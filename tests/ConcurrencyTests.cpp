// The audio thread processes while the message thread moves parameters, saves and restores the
// state, and opens, paints and closes the editor. Run under ThreadSanitizer as well.

#include "TestHelpers.h"
#include "ui/PluginEditor.h"

#include <atomic>
#include <thread>

TEST (Concurrency, AudioThreadAndMessageThreadShareOnlyAtomics)
{
    SelvaneProcessor p;
    // Prepared before the audio thread starts, at the same block size of 256 that the thread's
    // buffer uses.
    p.prepareToPlay (48000.0, 256);

    // These flags are the only state the test itself shares between its two threads, so they are
    // atomics.
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (1);
            while (running.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (c, i, random.nextFloat() - 0.5f);
                p.processBlock (buffer, midi);
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (0, i)))
                        allFinite = false;
                ++blocks;
            }
        });

    juce::Random random (2);
    const auto& params = p.getParameters();
    // Each of the 40 rounds moves 200 randomly chosen parameters to random normalised values,
    // round-trips the state and builds, paints and destroys an editor, all while blocks are
    // processed.
    for (int round = 0; round < 40; ++round)
    {
        for (int i = 0; i < 200; ++i)
            params[random.nextInt (params.size())]->setValueNotifyingHost (random.nextFloat());

        juce::MemoryBlock state;
        p.getStateInformation (state);
        p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        // Taking a snapshot paints the editor.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), 940);
        editor.reset();
    }
    // Waits until at least 100 blocks have been processed, even if the message-thread rounds
    // finish first.
    while (blocks.load() < 100)
        std::this_thread::yield();
    // Cleared before the join, or the audio loop would never exit and the join would block
    // forever.
    running = false;
    audio.join();
    EXPECT_TRUE (allFinite.load());
}
