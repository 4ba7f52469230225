/*
 * Renders every input into one output folder, several files at once. runBatch checks the options
 * once on a throwaway processor, then builds one job per input, and refuses the whole batch before
 * anything is written if two inputs share an output, an input would be overwritten, or an output
 * exists without --overwrite. Worker threads take job indices from a shared atomic counter, and
 * each builds and configures its own processor before calling renderFile. The counters are atomics
 * and stderr lines go through one mutex. The main thread polls the finished count to draw a single
 * bar, joins the workers, prints a summary, and saves state only if something rendered.
 */
#include "Batch.h"

#include "Progress.h"
#include "Render.h"
#include "plugin/PluginProcessor.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace sv::render
{
int runBatch (const Options& o)
{
    // Everything that does not depend on an input is checked before anything runs.
    {
        // The processor is thrown away; only configure's verdict on the state file, preset and
        // --set values matters, so bad options stop the run before any output exists.
        SelvaneProcessor scratch;
        if (auto failure = configure (o, scratch))
            return fail (*failure);
    }
    const auto outDir = resolve (o.outDir);
    if (outDir.existsAsFile())
        return fail (badInput ("--out-dir '" + o.outDir + "' is a file, not a folder"));

    struct Job
    {
        juce::String inputName;
        juce::File input, output;
        juce::String outputName;
    };
    std::vector<Job> jobs;
    // The key is the full output path, so inputs such as a/x.flac and b/x.wav, which both become
    // OUTDIR/x.wav, are caught, and the message names the first input that claimed it.
    std::map<juce::String, juce::String> claimed; // output path -> the input that renders to it
    for (const auto& name : o.inputs)
    {
        Job job { name, resolve (name), {}, {} };
        job.output = outDir.getChildFile (job.input.getFileNameWithoutExtension() + ".wav");
        job.outputName = job.output.getFullPathName();
        const auto key = job.output.getFullPathName();
        if (const auto it = claimed.find (key); it != claimed.end())
            return fail (badInput ("'" + it->second + "' and '" + name + "' would both render to '" + job.outputName +
                                   "'; nothing was rendered"));
        claimed.emplace (key, name);
        if (sameFile (job.input, job.output))
            return fail (badInput ("'" + name + "' would be overwritten by its own output; choose another --out-dir"));
        if (job.output.exists() && ! o.overwrite)
            return fail (badInput ("'" + job.outputName + "' exists; nothing was rendered (--overwrite replaces it)"));
        jobs.push_back (job);
    }
    // The folder is made only after every job has passed its checks, so a refused batch leaves
    // nothing behind.
    if (! outDir.createDirectory())
        return fail ({ 1, "cannot create --out-dir '" + o.outDir + "'" });

    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::atomic<size_t> next { 0 };
    std::atomic<int> finished { 0 }, rendered { 0 }, badInputs { 0 }, otherFailures { 0 };
    std::atomic<double> secondsRendered { 0.0 };
    std::mutex messages;
    const auto say = [&messages] (const juce::String& line)
    {
        const std::lock_guard<std::mutex> lock (messages);
        std::fprintf (stderr, "selvane-render: %s\n", line.toRawUTF8());
    };

    // Each file gets a processor of its own, so it renders exactly as it would alone.
    const auto worker = [&]
    {
        // Each next++ hands out a distinct index, so no file is rendered twice; a thread stops at
        // the first index past the end.
        for (size_t i = next++; i < jobs.size(); i = next++)
        {
            const auto& job = jobs[i];
            SelvaneProcessor processor;
            // Its result is ignored because the same options already passed on the scratch
            // processor.
            configure (o, processor); // checked above
            juce::int64 counted = 0;
            const auto failure = renderFile (
                o, processor, job.input, job.inputName, job.output, job.outputName,
                [&] (juce::int64 done, juce::int64)
                {
                    // renderFile reports frames done so far, so only the difference since the last
                    // call is added; for example, going from 4096 to 8192 frames at 48000 Hz adds
                    // about 0.085 s. The sample rate was set inside renderFile before the first
                    // call, and tail frames count too.
                    secondsRendered.fetch_add (static_cast<double> (done - counted) / processor.getSampleRate());
                    counted = done;
                },
                [&say] (const juce::String& w) { say ("warning: " + w); });
            if (failure)
            {
                say (failure->message);
                // Status 2 is counted as a bad input and anything else as another failure, which
                // decides the exit code at the end.
                ++(failure->status == 2 ? badInputs : otherFailures);
            }
            else
                ++rendered;
            ++finished;
        }
    };
    // --jobs when positive, otherwise the hardware thread count, capped at the number of files and
    // never below 1; for example, 3 files on 8 cores give 3 threads, and a hardware count of 0
    // gives 1.
    const int threads =
        std::max (1, std::min (o.jobs > 0 ? o.jobs : static_cast<int> (std::thread::hardware_concurrency()),
                               static_cast<int> (jobs.size())));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back (worker);

    // One bar for the batch: files done of all, and the seconds rendered so far.
    Progress progress (! o.quiet);
    const auto total = static_cast<int> (jobs.size());
    // The loop ends only when every worker has counted its last file, so the final join does not
    // wait on unfinished renders.
    while (finished < total)
    {
        progress.draw (finished / static_cast<double> (total),
                       juce::String (finished.load()) + "/" + juce::String (total) + " files, " +
                           juce::String (secondsRendered.load(), 1) + " s rendered");
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    for (auto& t : pool)
        t.join();
    progress.finish();

    const double wall = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    std::printf ("rendered %d of %d files (%d failed), %.1f s of audio in %.1f s with %d job%s\n", rendered.load(),
                 static_cast<int> (jobs.size()), badInputs + otherFailures, secondsRendered.load(), wall, threads,
                 threads == 1 ? "" : "s");
    std::fflush (stdout);

    // The state comes from a fresh processor configured from the same options, not from one of the
    // workers' processors.
    if (rendered > 0)
    {
        SelvaneProcessor processor;
        configure (o, processor);
        if (auto stateFailure = saveState (o, processor))
            return fail (*stateFailure);
    }
    // A bad input outranks other failures: 2 if any input was bad, 1 if only other failures
    // happened, 0 otherwise.
    return badInputs > 0 ? 2 : otherFailures > 0 ? 1 : 0;
}
} // namespace sv::render
