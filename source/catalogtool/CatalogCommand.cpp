/*
 * Implements the catalog command-line tool: run answers --help and --version itself, then hands
 * the first argument and the rest to runSubcommand, which parses each subcommand's options with
 * Arguments and calls the matching Session method. Session does the work against SampleCatalog,
 * AnalysisStore, SoundAnalyser and SoundSearch, writing results to io.out and progress and
 * diagnostics to io.err. A UsageProblem thrown anywhere during parsing unwinds to run, which
 * prints it with the usage text and returns usageError. Cancellation is polled from io.cancelled
 * between steps and also passed into analysis.
 */
#include "catalogtool/CatalogCommand.h"

#include "analysis/SoundAnalyser.h"
#include "library/AnalysisStore.h"
#include "library/SampleCatalog.h"
#include "library/SoundSearch.h"

namespace
{
    constexpr int failure = 1;
    constexpr int progressBarWidth = 30;
    constexpr int defaultSimilarCount = 10;

    /** A usage error: thrown while reading the arguments, turned into the usage text. */
    struct UsageProblem
    {
        juce::String message;
    };

    /** The arguments of one subcommand: options with values, flags and the rest in order. */
    class Arguments
    {
    public:
        // Parses in one pass: a value option takes the next argument whatever it looks like, so
        // "--kind --json" makes "--json" the kind. A repeated value option keeps its last value, a
        // lone "-x" counts as positional, and any unlisted "--" argument throws.
        Arguments (const juce::StringArray& all, const juce::StringArray& valueOptions, const juce::StringArray& flagOptions)
        {
            for (int i = 0; i < all.size(); ++i)
            {
                const auto& argument = all[i];

                if (valueOptions.contains (argument))
                {
                    if (i + 1 >= all.size())
                        throw UsageProblem { argument + " needs a value." };

                    values.set (argument, all[++i]);
                }
                else if (flagOptions.contains (argument))
                {
                    flags.add (argument);
                }
                else if (argument.startsWith ("--"))
                {
                    throw UsageProblem { "Unknown option " + argument + "." };
                }
                else
                {
                    positional.add (argument);
                }
            }
        }

        // Flags and values are looked up by their full spelling, including the leading dashes.
        bool has (const juce::String& flag) const                  { return flags.contains (flag); }
        bool hasValue (const juce::String& option) const           { return values.containsKey (option); }
        juce::String value (const juce::String& option) const      { return values[option]; }

        juce::StringArray positional;

    private:
        juce::StringPairArray values;
        juce::StringArray flags;
    };

    // Only plain digits pass, so signs and spaces are rejected, and the 9-digit cap keeps
    // getIntValue below int's range. With lowest 1, "0" throws and "3" returns 3.
    int parseCount (const juce::String& text, const juce::String& option, int lowest)
    {
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 9 || text.getIntValue() < lowest)
            throw UsageProblem { option + " needs a whole number of at least " + juce::String (lowest) + "." };

        return text.getIntValue();
    }

    double parseBpm (const juce::String& text)
    {
        // The dash of a range never reaches here, because queryFor splits on it first; "0" fails
        // the positive test.
        if (text.isEmpty() || ! text.containsOnly ("0123456789.") || text.getDoubleValue() <= 0.0)
            throw UsageProblem { "--bpm needs a tempo such as 124 or a range such as 120-130." };

        return text.getDoubleValue();
    }

    juce::String formatNumber (const std::optional<double>& value, int decimals, const juce::String& unit)
    {
        // An empty optional prints as "-", so every column of describe is always present.
        return value ? juce::String (*value, decimals) + unit : juce::String ("-");
    }

    juce::String describe (const SoundAnalysis& analysis)
    {
        juce::StringArray parts;
        parts.add (analysis.isOneShot ? "one-shot" : "loop");
        parts.add (formatNumber (analysis.bpm, 2, " BPM"));
        parts.add (analysis.keyTonic ? analysis.keyName() : juce::String ("no key"));
        parts.add (formatNumber (analysis.integratedLufs, 1, " LUFS"));
        parts.add ("LRA " + juce::String (analysis.loudnessRangeLu, 1) + " LU");
        parts.add (formatNumber (analysis.truePeakDbtp, 1, " dBTP"));
        parts.add (juce::String (analysis.seconds, 2) + " s");
        return parts.joinIntoString (" | ");
    }

    // Prints the whole value on one line with at most 6 decimal places, one JSON object per output
    // line.
    juce::String oneLineJson (const juce::var& value)
    {
        return juce::JSON::toString (value, true, 6);
    }

    juce::var jsonOf (const SampleMetadata& metadata, const std::optional<SoundAnalysis>& analysis)
    {
        // The var takes over the released object, and an absent analysis becomes an empty var
        // rather than a missing property.
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("path", metadata.path);
        object->setProperty ("title", metadata.title);
        object->setProperty ("kind", metadata.kind);
        object->setProperty ("parent", metadata.parent);
        object->setProperty ("created", metadata.created);
        object->setProperty ("seconds", metadata.seconds);
        object->setProperty ("sources", metadata.sources);
        object->setProperty ("analysis", analysis ? analysis->toJson() : juce::var());
        return juce::var (object.release());
    }

    class Session
    {
    public:
        // Keeps only a reference, so the Io passed in must outlive the Session.
        explicit Session (const CatalogCommand::Io& ioToUse) : io (ioToUse) {}

        // With no cancel flag supplied, a session is never cancelled.
        bool cancelled() const   { return io.cancelled != nullptr && io.cancelled->load(); }

        /** A folder that must exist, with its catalog when needsCatalog is set. */
        bool checkFolder (const juce::File& folder, bool needsCatalog) const
        {
            // index passes needsCatalog false because it is the command that creates the catalog;
            // the other folder commands require the database file.
            if (! folder.isDirectory())
            {
                io.err (juce::String (CatalogCommand::programName) + ": no such folder: " + folder.getFullPathName());
                return false;
            }

            if (needsCatalog && ! folder.getChildFile (SampleCatalog::databaseFileName).existsAsFile())
            {
                io.err (juce::String (CatalogCommand::programName) + ": " + folder.getFullPathName()
                        + " has no catalog yet; run: " + CatalogCommand::programName + " index " + folder.getFullPathName().quoted());
                return false;
            }

            return true;
        }

        void progress (int done, int total, const juce::String& path) const
        {
            if (io.progressIsTerminal)
            {
                // Integer division fills the bar: done 5 of total 20 gives 150 / 20 = 7 marks, and
                // a total of 0 shows a full bar. The carriage return redraws the same terminal
                // line, and a newline ends it once done reaches total.
                const auto filled = total > 0 ? progressBarWidth * done / total : progressBarWidth;
                io.err ("\r[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", progressBarWidth - filled)
                        + "] " + juce::String (done) + "/" + juce::String (total) + (done == total ? "\n" : ""));
            }
            else
            {
                // Without a terminal each file gets its own line, which suits logs.
                io.err ("analysed " + juce::String (done) + "/" + juce::String (total) + ": " + path);
            }
        }

        int index (const juce::File& folder) const
        {
            if (! checkFolder (folder, false))
                return failure;

            const auto shouldStop = [this] { return cancelled(); };
            io.err ("Indexing " + folder.getFullPathName() + "...");

            // Any error from indexing the existing files ends the run before the catalog is opened
            // for analysis.
            if (const auto error = indexExistingWavs (folder, shouldStop); error.isNotEmpty())
                return reportIndexFailure (error);

            SampleCatalog catalog (folder);
            juce::String error;

            if (error = AnalysisStore::prepare (catalog); error.isNotEmpty())
                return reportIndexFailure (error);

            const auto total = AnalysisStore::countPending (catalog, error);
            int done = 0;

            // Batches of 16 are requested until a batch comes back empty, an error is set or the
            // run is cancelled; total is counted once before the loop.
            while (error.isEmpty() && ! cancelled())
            {
                const auto batch = AnalysisStore::pendingPaths (catalog, 16, error);

                if (batch.empty())
                    break;

                for (const auto& path : batch)
                {
                    if (cancelled())
                        break;

                    juce::String analysisError;
                    const auto analysis = SoundAnalyser::analyseFile (juce::File (path), analysisError, shouldStop);

                    // A run cancelled during analysis stores nothing for that file, so it is not
                    // marked unreadable and stays pending for the next run.
                    if (cancelled())
                        break;

                    // Each result is committed on its own: Ctrl+C loses at most the one running.
                    error = analysis ? AnalysisStore::store (catalog, path, *analysis)
                                     : AnalysisStore::storeUnreadable (catalog, path);

                    if (error.isNotEmpty())
                        break;

                    progress (std::min (++done, total), std::max (total, done), path);
                }
            }

            if (error.isNotEmpty())
                return reportIndexFailure (error);

            if (cancelled())
                return reportIndexFailure ("Indexing cancelled.");

            if (total == 0)
                io.err ("Every sample is analysed already.");

            return 0;
        }

        int reportIndexFailure (const juce::String& error) const
        {
            // On a terminal an empty line first moves past the progress bar's line.
            if (io.progressIsTerminal)
                io.err ("");

            // Cancellation is recognised by its exact text, so this string must match the one
            // passed in by index.
            if (error == "Indexing cancelled.")
            {
                io.err ("Cancelled. What was indexed and analysed so far is kept; run index again to go on.");
                return CatalogCommand::cancelledStatus;
            }

            io.err (juce::String (CatalogCommand::programName) + ": " + error);
            return failure;
        }

        int analyse (const juce::StringArray& paths, bool json) const
        {
            int status = 0;

            // One unreadable file does not stop the rest: status turns to failure and the loop
            // goes on, while a cancel returns at once.
            for (const auto& path : paths)
            {
                if (cancelled())
                    return CatalogCommand::cancelledStatus;

                // Relative paths resolve against the working directory, and getChildFile keeps an
                // absolute path as given.
                const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
                juce::String error;
                const auto analysis = SoundAnalyser::analyseFile (file, error, [this] { return cancelled(); });

                if (! analysis)
                {
                    // A missing result after cancellation is reported as a cancel, not as a
                    // failure of the file.
                    if (cancelled())
                        return CatalogCommand::cancelledStatus;

                    io.err (juce::String (CatalogCommand::programName) + ": " + error);
                    status = failure;
                    continue;
                }

                if (json)
                {
                    auto object = analysis->toJson();
                    object.getDynamicObject()->setProperty ("path", file.getFullPathName());
                    io.out (oneLineJson (object));
                }
                else
                {
                    io.out (file.getFullPathName() + "\n  " + describe (*analysis));
                }
            }

            return status;
        }

        int search (const juce::File& folder, const SoundQuery& query, bool json) const
        {
            if (! checkFolder (folder, true))
                return failure;

            SampleCatalog catalog (folder);
            const auto page = SoundSearch::search (catalog, query);

            if (page.error.isNotEmpty())
            {
                io.err (juce::String (CatalogCommand::programName) + ": " + page.error);
                return failure;
            }

            for (const auto& entry : page.entries)
            {
                // Results go to io.out and the page footer to io.err, so piped JSON output holds
                // only results.
                if (json)
                    io.out (oneLineJson (jsonOf (entry.metadata, entry.analysis)));
                else
                    io.out (entry.metadata.title + " | " + entry.metadata.kind + " | " + entry.metadata.created.substring (0, 19)
                            + " | " + (entry.analysis ? describe (*entry.analysis) : juce::String ("not analysed yet"))
                            + "\n  " + entry.metadata.path);
            }

            if (! json)
                io.err ("Page " + juce::String (query.page + 1) + " | " + juce::String (static_cast<int> (page.entries.size()))
                        + " samples" + (page.hasMore ? " | more: --page " + juce::String (query.page + 2) : juce::String()));

            return 0;
        }

        int similar (const juce::File& folder, const juce::File& file, int count, bool json) const
        {
            if (! checkFolder (folder, true))
                return failure;

            SampleCatalog catalog (folder);
            juce::String error;

            if (error = AnalysisStore::prepare (catalog); error.isNotEmpty())
            {
                io.err (juce::String (CatalogCommand::programName) + ": " + error);
                return failure;
            }

            // A sample of the folder has its features in the catalog; any other file is analysed now.
            auto analysis = AnalysisStore::load (catalog, file.getFullPathName());

            if (! analysis)
                analysis = SoundAnalyser::analyseFile (file, error, [this] { return cancelled(); });

            // An empty likeness counts as nothing to compare; error is set only when the fresh
            // analysis failed, otherwise a generic message names the file.
            if (! analysis || analysis->likeness.empty())
            {
                io.err (juce::String (CatalogCommand::programName) + ": "
                        + (error.isNotEmpty() ? error : "There is no sound to compare in " + file.getFullPathName() + "."));
                return failure;
            }

            const auto found = SoundSearch::similar (catalog, analysis->likeness, count, file.getFullPathName(), error);

            if (error.isNotEmpty())
            {
                io.err (juce::String (CatalogCommand::programName) + ": " + error);
                return failure;
            }

            for (const auto& entry : found)
            {
                if (json)
                {
                    // Similar results carry no analysis, so the empty property is removed and the
                    // distance put in its place.
                    auto object = jsonOf (entry.metadata, std::nullopt);
                    object.getDynamicObject()->removeProperty ("analysis");
                    object.getDynamicObject()->setProperty ("distance", entry.distance);
                    io.out (oneLineJson (object));
                }
                else
                {
                    io.out (juce::String (entry.distance, 3) + "  " + entry.metadata.title + "\n  " + entry.metadata.path);
                }
            }

            return 0;
        }

    private:
        const CatalogCommand::Io& io;
    };

    juce::File folderArgument (const juce::String& text)
    {
        // Used for files as well as folders: any argument resolves against the working directory.
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    SoundQuery::Order orderFor (const juce::String& name)
    {
        // "date" sorts newest first; any other name throws with the list of accepted names.
        if (name == "date")      return SoundQuery::Order::newest;
        if (name == "title")     return SoundQuery::Order::title;
        if (name == "bpm")       return SoundQuery::Order::tempo;
        if (name == "key")       return SoundQuery::Order::key;
        if (name == "loudness")  return SoundQuery::Order::loudness;
        throw UsageProblem { "--sort takes title, date, bpm, key or loudness." };
    }

    juce::String kindFor (const juce::String& name)
    {
        // Matching ignores case, but the catalog's own spelling is returned, so "recording"
        // becomes SampleKinds::recording.
        for (const auto* kind : { SampleKinds::recording, SampleKinds::edit, SampleKinds::exportWhole,
                                  SampleKinds::selectionExport, SampleKinds::imported })
            if (name.equalsIgnoreCase (kind))
                return kind;

        throw UsageProblem { "--kind takes Recording, Edit, Export, \"Selection export\" or Imported." };
    }

    SoundQuery queryFor (const Arguments& arguments)
    {
        SoundQuery query;

        if (arguments.positional.size() > 2)
            throw UsageProblem { "search takes one folder and at most one text." };

        // positional[0] is the folder; with no text given, the out-of-range index gives an empty
        // string.
        query.text = arguments.positional[1];

        if (arguments.hasValue ("--kind"))
            query.kind = kindFor (arguments.value ("--kind"));

        if (arguments.hasValue ("--sort"))
            query.order = orderFor (arguments.value ("--sort"));

        if (arguments.hasValue ("--bpm"))
        {
            const auto range = arguments.value ("--bpm");
            const auto dash = range.indexOfChar ('-');
            // One tempo stands for the whole-number tempo it rounds to.
            query.minBpm = dash < 0 ? parseBpm (range) - 0.5 : parseBpm (range.substring (0, dash));
            query.maxBpm = dash < 0 ? parseBpm (range) + 0.5 : parseBpm (range.substring (dash + 1));

            if (*query.minBpm > *query.maxBpm)
                throw UsageProblem { "--bpm needs its lower tempo first." };
        }

        if (arguments.hasValue ("--key"))
        {
            query.keyCode = parseKeyName (arguments.value ("--key"));

            // parseKeyName returns a negative code for a key it cannot read.
            if (query.keyCode < 0)
                throw UsageProblem { "--key takes a key such as C, F#m, Bb or \"A minor\"." };
        }

        if (arguments.hasValue ("--page"))
            query.page = parseCount (arguments.value ("--page"), "--page", 1) - 1;

        return query;
    }

    int runSubcommand (const juce::String& command, const juce::StringArray& rest, const Session& session)
    {
        if (command == "index")
        {
            // index takes no options, so any "--" argument is rejected as unknown.
            const Arguments arguments (rest, {}, {});

            if (arguments.positional.size() != 1)
                throw UsageProblem { "index takes one folder." };

            return session.index (folderArgument (arguments.positional[0]));
        }

        // "analyze" is accepted as a second spelling of the same command.
        if (command == "analyse" || command == "analyze")
        {
            const Arguments arguments (rest, {}, { "--json" });

            if (arguments.positional.isEmpty())
                throw UsageProblem { "analyse takes at least one file." };

            return session.analyse (arguments.positional, arguments.has ("--json"));
        }

        if (command == "search")
        {
            const Arguments arguments (rest, { "--kind", "--sort", "--bpm", "--key", "--page" }, { "--json" });

            if (arguments.positional.isEmpty())
                throw UsageProblem { "search takes a folder." };

            return session.search (folderArgument (arguments.positional[0]), queryFor (arguments), arguments.has ("--json"));
        }

        if (command == "similar")
        {
            const Arguments arguments (rest, { "--count" }, { "--json" });

            if (arguments.positional.size() != 2)
                throw UsageProblem { "similar takes a folder and a file." };

            // Without --count, 10 results are asked for; a given count must be at least 1.
            const auto count = arguments.hasValue ("--count") ? parseCount (arguments.value ("--count"), "--count", 1)
                                                              : defaultSimilarCount;
            return session.similar (folderArgument (arguments.positional[0]), folderArgument (arguments.positional[1]),
                                    count, arguments.has ("--json"));
        }

        throw UsageProblem { "Unknown command " + command.quoted() + "." };
    }
}

juce::String CatalogCommand::usage()
{
    return juce::String ("Usage:\n")
         + "  " + programName + " index FOLDER\n"
         + "  " + programName + " analyse FILE... [--json]\n"
         + "  " + programName + " search FOLDER [TEXT] [--kind K] [--sort title|date|bpm|key|loudness]\n"
         + "                 [--bpm MIN-MAX] [--key KEY] [--page N] [--json]\n"
         + "  " + programName + " similar FOLDER FILE [--count N] [--json]\n"
         + "  " + programName + " --help | --version\n"
         + "See man " + programName + " for details.";
}

int CatalogCommand::run (const juce::StringArray& arguments, const Io& io)
{
    // Help is looked for anywhere in the arguments, before anything is parsed, so it wins over any
    // usage error.
    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        io.out (usage());
        return 0;
    }

    if (arguments.contains ("--version"))
    {
        io.out (juce::String (programName) + " " + JucePlugin_VersionString);
        return 0;
    }

    try
    {
        // Only UsageProblem is caught here; errors from the work itself come back as the status
        // that Session returns.
        if (arguments.isEmpty())
            throw UsageProblem { "A command is needed." };

        // The subcommand sees the arguments without its own name.
        juce::StringArray rest (arguments);
        rest.remove (0);
        return runSubcommand (arguments[0], rest, Session (io));
    }
    catch (const UsageProblem& problem)
    {
        io.err (juce::String (programName) + ": " + problem.message + "\n" + usage());
        return usageError;
    }
}
