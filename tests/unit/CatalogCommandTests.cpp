/*
 * Tests the korvid-catalog program end to end. It runs the built binary through env and sh, sends
 * its output and errors to temporary files, and checks the exit status, the printed text and the
 * JSON lines. Folders of synthetic loops and one-shots are written as WAV files, indexed, then
 * searched, compared and analysed. Other cases cover help and version, usage errors that exit with
 * 2, missing input that exits with 1, which shared libraries each command loads, and cancelling an
 * index run with SIGINT.
 */
#include "library/AnalysisStore.h"
#include "support/CaptureTestProcesses.h"
#include "support/Eventually.h"
#include "support/SyntheticSounds.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

using testing_support::TempFolder;

namespace
{
    // status is the exit code, or -1 when the program did not exit normally, such as after a
    // signal.
    struct Outcome
    {
        int status = -1;
        juce::String out;
        juce::String err;
    };

    /** The built program, run as a user runs it, its output caught in files. */
    class ToolRun
    {
    public:
        /** environment: NAME=value settings added to the program's environment. */
        explicit ToolRun (const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {})
        {
            // The command is env, then the extra NAME=value settings, then a shell that redirects
            // the program's output before running it.
            std::vector<std::string> command { "env" };
            command.insert (command.end(), environment.begin(), environment.end());
            // The script takes the two file paths from $1 and $2 and shifts them off, the second
            // sh being $0. It then execs the remaining words, the program and its arguments, with
            // stdout and stderr sent to those files. Because of exec, the program replaces the
            // shell, so waits and signals reach the program itself.
            command.insert (command.end(), { "sh", "-c", "out=$1; err=$2; shift 2; exec \"$@\" >\"$out\" 2>\"$err\"", "sh",
                                               outFile.getFile().getFullPathName().toStdString(),
                                               errFile.getFile().getFullPathName().toStdString(), KORVID_CATALOG_PROGRAM });
            command.insert (command.end(), arguments.begin(), arguments.end());
            process = std::make_unique<testing_support::SpawnedProcess> (command);
        }

        Outcome finish()
        {
            // The files are read only after the program ends, so they hold everything it wrote.
            const auto status = process->wait();
            return { WIFEXITED (status) ? WEXITSTATUS (status) : -1, outFile.getFile().loadFileAsString(),
                     errFile.getFile().loadFileAsString() };
        }

        // Reads the error file while the program may still be running, so progress can be watched.
        juce::String errorsSoFar() const   { return errFile.getFile().loadFileAsString(); }
        // Sends SIGINT, the signal Ctrl+C sends in a terminal.
        void interrupt()                   { process->kill (SIGINT); }

    private:
        juce::TemporaryFile outFile;
        juce::TemporaryFile errFile;
        std::unique_ptr<testing_support::SpawnedProcess> process;
    };

    Outcome runTool (const std::vector<std::string>& arguments)
    {
        return ToolRun (arguments).finish();
    }

    std::string pathOf (const juce::File& file)   { return file.getFullPathName().toStdString(); }

    void writeSound (const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        // Writes a two-channel WAV at the synthetic rate, taking each sample from audio by channel
        // and frame.
        testing_support::writeWav (file, synthetic::rate, 2, audio.getNumSamples(),
                                   [&audio] (int channel, juce::int64 frame) { return audio.getSample (channel, static_cast<int> (frame)); });
    }

    juce::var jsonLine (const juce::String& lines, int index)
    {
        // Takes the zero-based index line of the output, trimmed of outer whitespace, and parses
        // it as JSON.
        return juce::JSON::parse (juce::StringArray::fromLines (lines.trim())[index]);
    }

    /** A folder of two loops and a one-shot, indexed and analysed by the program. */
    struct IndexedFolder
    {
        IndexedFolder()
        {
            // Two bars each at 120 and at 90 BPM, plus a kick. The index run happens in the
            // constructor and its outcome is kept, so each test starts from an indexed folder.
            writeSound (folder.file ("loop 120.wav"), synthetic::drumLoop (120.0, synthetic::framesForBars (120.0, 2)));
            writeSound (folder.file ("loop 90.wav"), synthetic::drumLoop (90.0, synthetic::framesForBars (90.0, 2)));
            writeSound (folder.file ("kick.wav"), synthetic::sound (synthetic::Kind::kick, 2));
            indexing = runTool ({ "index", pathOf (folder.get()) });
        }

        TempFolder folder;
        Outcome indexing;
    };
}

TEST (CatalogCommand, AnswersHelpAndVersion)
{
    const auto help = runTool ({ "--help" });
    EXPECT_EQ (help.status, 0);
    EXPECT_TRUE (help.out.contains ("korvid-catalog search FOLDER [TEXT]")) << help.out;

    const auto version = runTool ({ "--version" });
    EXPECT_EQ (version.status, 0);
    // The reported version must match the version string compiled into the build.
    EXPECT_EQ (version.out.trim(), "korvid-catalog " JucePlugin_VersionString);
}

// Every malformed command line prints the usage and exits with 2.
TEST (CatalogCommand, ShowsTheUsageForMalformedCommandLines)
{
    TempFolder folder;
    const auto path = pathOf (folder.get());
    // Each case has a missing or extra argument, an unknown command, option or value, or a bad
    // range or page. For example, 130-120 runs backwards, H minor is not a key and page 0 comes
    // before the first page.
    const std::vector<std::vector<std::string>> cases {
        {}, { "frobnicate" }, { "index" }, { "index", path, path }, { "analyse" }, { "analyse", "x.wav", "--yaml" },
        { "search" }, { "search", path, "--sort", "colour" }, { "search", path, "--bpm", "fast" },
        { "search", path, "--bpm", "130-120" }, { "search", path, "--key", "H minor" }, { "search", path, "--page", "0" },
        { "search", path, "--kind", "Song" }, { "search", path, "--page" }, { "search", path, "a", "b" },
        { "similar", path }, { "similar", path, "x.wav", "--count", "none" },
    };

    for (const auto& arguments : cases)
    {
        const auto outcome = runTool (arguments);
        juce::String commandLine;

        for (const auto& argument : arguments)
            commandLine << argument << " ";

        // The command line goes with each failing check so the case can be found.
        EXPECT_EQ (outcome.status, 2) << commandLine;
        EXPECT_TRUE (outcome.err.contains ("Usage:")) << commandLine << "\n" << outcome.err;
        // The usage text goes to stderr, so stdout stays empty.
        EXPECT_TRUE (outcome.out.isEmpty()) << commandLine;
    }
}

TEST (CatalogCommand, SaysPlainlyWhatIsMissing)
{
    TempFolder folder;
    const auto missing = pathOf (folder.file ("nowhere"));

    for (const auto& arguments : std::vector<std::vector<std::string>> {
             { "index", missing }, { "search", missing }, { "similar", missing, "x.wav" } })
    {
        const auto outcome = runTool (arguments);
        EXPECT_EQ (outcome.status, 1) << arguments[0];
        // A missing folder is reported plainly and exits with 1, not as a usage error.
        EXPECT_TRUE (outcome.err.contains ("no such folder: " + juce::String (missing))) << outcome.err;
        EXPECT_FALSE (outcome.err.contains ("Usage:"));
    }

    // A folder without a catalog is not given one by a search.
    const auto unindexed = runTool ({ "search", pathOf (folder.get()) });
    EXPECT_EQ (unindexed.status, 1);
    EXPECT_TRUE (unindexed.err.contains ("has no catalog yet")) << unindexed.err;
    // The catalog database file is not there after the search, so a search creates nothing.
    EXPECT_FALSE (folder.file (SampleCatalog::databaseFileName).exists());

    // A text file named .wav, and a path with no file behind it, give the two read errors checked
    // below.
    ASSERT_TRUE (folder.file ("notes.wav").replaceWithText ("not audio"));
    writeSound (folder.file ("kick.wav"), synthetic::sound (synthetic::Kind::kick, 1));
    const auto unreadable = runTool ({ "analyse", pathOf (folder.file ("notes.wav")), pathOf (folder.file ("kick.wav")),
                                       pathOf (folder.file ("gone.wav")) });
    // One failing file makes the exit status 1 even when other files are analysed.
    EXPECT_EQ (unreadable.status, 1);
    EXPECT_TRUE (unreadable.err.contains ("Cannot read audio from " + folder.file ("notes.wav").getFullPathName())) << unreadable.err;
    EXPECT_TRUE (unreadable.err.contains ("File not found: " + folder.file ("gone.wav").getFullPathName())) << unreadable.err;
    // The readable file among them is analysed all the same.
    EXPECT_TRUE (unreadable.out.contains ("kick.wav")) << unreadable.out;
}

TEST (CatalogCommand, AnalysesFilesAsJsonLines)
{
    TempFolder folder;
    writeSound (folder.file ("loop.wav"), synthetic::drumLoop (100.0, synthetic::framesForBars (100.0, 2)));
    writeSound (folder.file ("kick.wav"), synthetic::sound (synthetic::Kind::kick, 2));

    // --json asks for one JSON object per file, each on its own line, in argument order.
    const auto outcome = runTool ({ "analyse", pathOf (folder.file ("loop.wav")), pathOf (folder.file ("kick.wav")), "--json" });
    ASSERT_EQ (outcome.status, 0) << outcome.err;
    ASSERT_EQ (juce::StringArray::fromLines (outcome.out.trim()).size(), 2);

    const auto loop = jsonLine (outcome.out, 0);
    EXPECT_EQ (loop["path"].toString(), folder.file ("loop.wav").getFullPathName());
    EXPECT_NEAR (static_cast<double> (loop["bpm"]), 100.0, 0.01);
    // bpmHalf is half the detected tempo: 50 for a 100 BPM loop.
    EXPECT_NEAR (static_cast<double> (loop["bpmHalf"]), 50.0, 0.01);
    EXPECT_FALSE (static_cast<bool> (loop["oneShot"]));
    EXPECT_TRUE (loop["integratedLufs"].isDouble());

    const auto kick = jsonLine (outcome.out, 1);
    EXPECT_TRUE (static_cast<bool> (kick["oneShot"]));
    // A one-shot has no tempo, so its bpm is absent or null, and either reads as void.
    EXPECT_TRUE (kick["bpm"].isVoid());
}

TEST (CatalogCommand, IndexesSearchesAndFindsSimilarSamples)
{
    IndexedFolder indexed;
    const auto folder = pathOf (indexed.folder.get());
    ASSERT_EQ (indexed.indexing.status, 0) << indexed.indexing.err;
    // Not a terminal: one plain line per sample.
    EXPECT_EQ (indexed.indexing.err.trim().fromFirstOccurrenceOf ("\n", false, false).trim().upToFirstOccurrenceOf (" ", false, false), "analysed")
        << indexed.indexing.err;
    // 3/3 counts the samples done out of the samples pending in this run.
    EXPECT_TRUE (indexed.indexing.err.contains ("analysed 3/3: ")) << indexed.indexing.err;

    // Sorting by bpm lists only the two loops, 90 before 120, and the kick is not listed.
    const auto byTempo = runTool ({ "search", folder, "--sort", "bpm", "--json" });
    ASSERT_EQ (byTempo.status, 0) << byTempo.err;
    ASSERT_EQ (juce::StringArray::fromLines (byTempo.out.trim()).size(), 2) << byTempo.out;
    EXPECT_EQ (jsonLine (byTempo.out, 0)["title"].toString(), "loop 90");
    EXPECT_NEAR (static_cast<double> (jsonLine (byTempo.out, 1)["analysis"]["bpm"]), 120.0, 0.01);

    // The free text loop and the range 115 to 125 BPM leave only the 120 loop.
    const auto inRange = runTool ({ "search", folder, "loop", "--bpm", "115-125", "--json" });
    ASSERT_EQ (inRange.status, 0) << inRange.err;
    EXPECT_EQ (juce::StringArray::fromLines (inRange.out.trim()).size(), 1) << inRange.out;
    EXPECT_EQ (jsonLine (inRange.out, 0)["title"].toString(), "loop 120");

    const auto plain = runTool ({ "search", folder, "--sort", "title" });
    ASSERT_EQ (plain.status, 0) << plain.err;
    // Plain output is one line per sample with its fields split by |. Sorted by title, kick comes
    // first with Imported as its second field.
    EXPECT_TRUE (plain.out.startsWith ("kick | Imported | ")) << plain.out;
    // The page summary goes to stderr, so stdout holds only results.
    EXPECT_TRUE (plain.err.contains ("Page 1 | 3 samples")) << plain.err;

    // All 3 samples fit on page 1, so page 2 lists nothing yet still exits with 0.
    const auto nothing = runTool ({ "search", folder, "--page", "2" });
    EXPECT_EQ (nothing.status, 0);
    EXPECT_TRUE (nothing.out.isEmpty());

    // --count 1 keeps only the nearest sample, which for loop 120 is loop 90, given with its
    // distance.
    const auto similar = runTool ({ "similar", folder, pathOf (indexed.folder.file ("loop 120.wav")), "--count", "1", "--json" });
    ASSERT_EQ (similar.status, 0) << similar.err;
    ASSERT_EQ (juce::StringArray::fromLines (similar.out.trim()).size(), 1) << similar.out;
    EXPECT_EQ (jsonLine (similar.out, 0)["title"].toString(), "loop 90");
    EXPECT_TRUE (jsonLine (similar.out, 0)["distance"].isDouble());

    // Searching needs no analysis library: the loader opens aubio (and the
    // ffmpeg libraries that come with it) for analysing only.
    const auto loadedFor = [] (const std::vector<std::string>& arguments)
    {
        // LD_DEBUG=files makes the glibc dynamic loader log each library it opens to stderr, which
        // lands in the error file.
        return ToolRun (arguments, { "LD_DEBUG=files" }).finish().err;
    };
    const auto loop = pathOf (indexed.folder.file ("loop 120.wav"));
    EXPECT_FALSE (loadedFor ({ "search", folder, "--sort", "bpm" }).contains ("libaubio"));
    EXPECT_FALSE (loadedFor ({ "similar", folder, loop }).contains ("libaubio"));
    // --version loads none of the ffmpeg libraries either.
    EXPECT_FALSE (loadedFor ({ "--version" }).contains ("libavcodec"));
    EXPECT_TRUE (loadedFor ({ "analyse", loop }).contains ("libaubio"));

    // Indexing again finds nothing left to do.
    const auto again = runTool ({ "index", folder });
    EXPECT_EQ (again.status, 0);
    // A second index run over unchanged files finds no sample pending.
    EXPECT_TRUE (again.err.contains ("Every sample is analysed already.")) << again.err;
}

// Ctrl+C stops indexing after the sample it is on; what was committed stays,
// and the next run goes on from there.
TEST (CatalogCommand, CancelsIndexingWithCtrlCAndKeepsWhatItCommitted)
{
    TempFolder folder;

    // Twelve four-bar loops at 100 to 111 BPM give the run enough work to be stopped partway.
    for (int i = 0; i < 12; ++i)
        writeSound (folder.file ("loop " + juce::String (i) + ".wav"), synthetic::drumLoop (100.0 + i, synthetic::framesForBars (100.0 + i, 4)));

    ToolRun run ({ "index", pathOf (folder.get()) });
    // Interrupting only after the first sample is reported done makes sure at least one sample was
    // committed.
    ASSERT_TRUE (testing_support::eventually ([&] { return run.errorsSoFar().contains ("analysed 1/12"); }, 60, 20));
    run.interrupt();
    const auto outcome = run.finish();
    // 130 is 128 plus 2, the number of SIGINT, the exit code shells use for a process ended by
    // that signal.
    EXPECT_EQ (outcome.status, 130) << outcome.err;
    EXPECT_TRUE (outcome.err.contains ("Cancelled.")) << outcome.err;

    SampleCatalog catalog (folder.get());
    juce::String error;
    // countPending reads the catalog the stopped run left, and a count between 1 and 11 shows it
    // stopped partway and kept its work.
    const auto pending = AnalysisStore::countPending (catalog, error);
    EXPECT_EQ (error, "");
    EXPECT_GT (pending, 0);
    EXPECT_LT (pending, 12);

    const auto resumed = runTool ({ "index", pathOf (folder.get()) });
    EXPECT_EQ (resumed.status, 0) << resumed.err;
    // The resumed run works only on the samples still pending, so its progress reads
    // pending/pending.
    EXPECT_TRUE (resumed.err.contains ("analysed " + juce::String (pending) + "/" + juce::String (pending) + ": ")) << resumed.err;
}
