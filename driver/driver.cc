#include "driver/driver.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "commandfile/command_file_parser.h"
#include "common/errors.h"
#include "common/number_to_text.h"
#include "disc/burn.h"
#include "disc/disc_size.h"
#include "disc/image.h"
#include "driver/command_table.h"
#include "driver/options.h"
#include "platform/copy.h"
#include "platform/errors.h"
#include "platform/flush.h"
#include "platform/folders.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/standard_streams.h"
#include "staging/copy_operations.h"
#include "staging/destination.h"
#include "staging/disc_limits.h"
#include "staging/paths.h"

namespace burnstage {
namespace {

constexpr char kUsage[] =
    "USAGE: Burnstage <file>\t\twhere <file> is a file containing copy commands\n";

// What --help writes after the usage text.
constexpr char kDescription[] =
    "\n"
    "Copies the files that the command file names into the CD staging folder, where\n"
    "they wait to be burnt. It never overwrites, and the first error ends the run.\n"
    "\n"
    "Each line of the command file holds four tokens, separated by spaces:\n"
    "  Copy|RecursiveCopy  Pattern  SourceFolder  DestinationSubfolder\n"
    "for example: RecursiveCopy *.txt \"My Notes\" Backup/Notes\n"
    "Comments: //, :: or # up to the end of the line, /* ... */ over lines.\n"
    "\n"
    "The staging folder is the shell's CD burning folder on Windows, and on other\n"
    "systems \"Local Settings/Application Data/Microsoft/CD Burning\" in $HOME.\n"
    "\n";

// What --help writes next in a build that makes images.
constexpr char kImageOptions[] =
    "Options, before or after the command file, which they then follow:\n"
    "  --image FILE     write the ISO 9660 image of the staging folder to FILE\n"
    "  --print-size     print the sectors that image would take, writing no image\n"
    "                   (a command file given with it is staged first)\n"
    "  --disc KIND      the disc it must fit: cd74, cd80 (the default), dvd, dvd-dl,\n"
    "                   bd, bd-dl, or a number of 2048-byte sectors\n"
    "  --volume NAME    the disc's volume name, up to 16 characters (BURNSTAGE)\n"
    "  --verify         with --image or --burn: record checksums, and read what was\n"
    "                   written back against them\n";

// What --help writes next in a build that burns discs.
constexpr char kBurnOptions[] =
    "  --burn DRIVE     burn that image onto the blank disc in DRIVE (/dev/sr0, or\n"
    "                   stdio:PATH for a file or block device), then read it back\n"
    "  --overwrite      with --burn: write over a disc that holds an ISO 9660 volume\n"
    "  --dummy          with --burn: simulate the write, writing nothing\n"
    "  --speed N|max    with --burn: N times the disc's base speed (max)\n"
    "  --eject          with --burn: eject the disc at the end\n"
    "  --check-disc DRIVE  verify the disc in DRIVE that an earlier --burn wrote\n"
    "  --drives         list the drives, their discs and free sectors\n";

// What --help writes last.
constexpr char kManual[] =
    "The whole manual: man burnstage (on Windows: README.txt beside burnstage.exe).\n"
    "Report bugs to: " BURNSTAGE_MAINTAINER "\n";

constexpr char kVersion[] = "burnstage " BURNSTAGE_VERSION "\n" BURNSTAGE_COPYRIGHT
                            "\n"
                            "License MIT: the MIT License <https://opensource.org/licenses/MIT>.\n"
                            "This is free software: you are free to change and redistribute it.\n"
                            "There is NO WARRANTY, to the extent permitted by law.\n";

void EchoRejectedLine(const TokenList& tokens) {
  for (const Text& token : tokens) WriteOutput(">>>" + token + "<<< ");
  WriteOutput("\n");
}

// Raises, for the first of `commands` that is sure to fail whatever the
// folders hold, the error that line would raise when it runs: a token count
// other than four (after echoing the line), a destination that
// CheckDestination refuses (its names held to the staging folder
// `staging_root`'s file system), or, for a known command, a pattern that
// CheckPattern refuses. Writes nothing else, so that the notices of each
// line still come when it runs.
void CheckCommandLines(const CommandList& commands, const Text& staging_root) {
  const size_t longest_name = LongestNameOnSystem(staging_root);
  for (size_t i = 0; i < commands.size(); ++i) {
    const TokenList& tokens = commands[i];
    if (tokens.size() != 4) {
      EchoRejectedLine(tokens);
      throw TextError("Too few tokens in line " + NumberToText(static_cast<int32_t>(i + 1)));
    }
    CheckDestination(tokens[3], longest_name);
    if (FindCommand(tokens[0]) != nullptr) CheckPattern(tokens[1]);
  }
}

// Runs the commands of the command file `path`, once all of its lines have
// passed CheckCommandLines.
void RunCommands(const Text& path) {
  const CommandList commands = CommandFileParser().Parse(path);
  const Text StagingRoot = GetStagingRoot();
  const DiscLimits disc(StagingRoot);
  CheckCommandLines(commands, StagingRoot);
  for (const TokenList& tokens : commands) {
    const Text destination = FormDestination(StagingRoot, tokens[3]);
    if (const StagingOperation operation = FindCommand(tokens[0])) {
      CheckDestinationFolders(StagingRoot, tokens[3]);
      operation(tokens[1], tokens[2], destination, disc);
    }
  }
}

// Checks that copies can be made at all, runs the commands of the command
// file `path`, then writes what they staged to the disk, also when one of
// them fails.
void RunCommandFile(const Text& path) {
  CheckCopiesCanBeMade();
  try {
    RunCommands(path);
  } catch (...) {
    EndCopiesInFlight();
    FlushStagedFiles();  // the run fails anyway: its first error is the one told
    throw;
  }
  if (!FlushStagedFiles()) {
    throw TextError("FlushStagedFiles() Api error " +
                    NumberToText(static_cast<int32_t>(GetLastError())));
  }
}

// The answer to a lone argument that asks about the tool instead of naming a
// command file, or nothing for any other argument.
std::optional<Text> AnswerTo(const Text& argument) {
  if (argument == "--help" || argument == "-h" || IsPlatformHelpRequest(argument)) {
    Text options =
        Text(ImagesCanBeMade() ? kImageOptions : "") + (DiscsCanBeBurnt() ? kBurnOptions : "");
    if (!options.empty()) options += "\n";
    return Text(kUsage) + kDescription + options + kManual;
  }
  if (argument == "--version") return Text(kVersion);
  return std::nullopt;
}

// The options of the image, checked before anything is staged.
ImageOptions CheckImageOptions(const Arguments& arguments) {
  if (!ImagesCanBeMade()) {
    throw TextError(Text("Not available in this build: ") +
                    (arguments.image ? "--image" : "--print-size"));
  }
  ImageOptions options;
  if (arguments.disc) options.disc_sectors = DiscSectors(*arguments.disc);
  if (arguments.volume) {
    CheckVolumeName(*arguments.volume);
    options.volume_name = *arguments.volume;
  }
  if (arguments.image) CheckImageFile(GetStagingRoot(), *arguments.image);
  options.verify = arguments.verify;
  return options;
}

// Grabs and checks the drive of `arguments` and its disc, runs the command
// file, if any, then burns the staging folder onto the disc.
void RunBurn(const Arguments& arguments) {
  if (!DiscsCanBeBurnt()) throw TextError("Not available in this build: --burn");
  ImageOptions image;
  image.verify = arguments.verify;
  if (arguments.volume) {
    CheckVolumeName(*arguments.volume);
    image.volume_name = *arguments.volume;
  }
  BurnOptions options;
  options.drive = *arguments.burn;
  options.overwrite = arguments.overwrite;
  options.dummy = arguments.dummy;
  options.speed = arguments.speed;
  options.eject = arguments.eject;
  DiscBurner burner(options);
  if (arguments.command_file) RunCommandFile(*arguments.command_file);
  FlushOutput();
  burner.Burn(GetStagingRoot(), image);
}

// Runs the command file of `arguments`, if any, then makes the image, tells
// its size or burns it, if asked.
void Run(const Arguments& arguments) {
  if (arguments.verify && !ImagesCanBeMade()) {
    throw TextError("Not available in this build: --verify");
  }
  if (arguments.check_disc) {
    // A build without burning says so before it looks for the staging folder.
    if (!DiscsCanBeBurnt()) throw TextError("Not available in this build: --check-disc");
    return CheckDisc(*arguments.check_disc, GetStagingRoot());
  }
  if (arguments.drives) return ListDrives();
  if (arguments.burn) return RunBurn(arguments);
  const bool disc_wanted = arguments.image || arguments.print_size;
  const ImageOptions options = disc_wanted ? CheckImageOptions(arguments) : ImageOptions();
  if (arguments.command_file) RunCommandFile(*arguments.command_file);
  // What the staging wrote is out, or its failure raised, before an image
  // is made for a run that could not tell its user what it did.
  if (disc_wanted) FlushOutput();
  if (arguments.image) WriteImage(GetStagingRoot(), *arguments.image, options);
  if (arguments.print_size) PrintImageSize(GetStagingRoot(), options);
}

int Report(const Text& text) {
  std::fflush(stdout);
  WriteError(text);
  return 1;
}

}  // namespace

int RunBurnstage(int argc, const char* const argv[]) {
  if (argc < 2) return Report(kUsage);
  const std::vector<Text> arguments(argv + 1, argv + argc);
  const std::optional<Text> answer = argc == 2 ? AnswerTo(arguments[0]) : std::nullopt;
  std::optional<Arguments> parsed;
  try {
    if (!answer) parsed = ParseArguments(arguments);
  } catch (const UsageError& error) {
    // The usage text, the fault on a line of its own, and where to read more.
    return Report(kUsage + error.text() + "\nTry 'burnstage --help' for more information.\n");
  }
  if (StandardOutputIsTerminal()) std::setvbuf(stdout, nullptr, _IONBF, 0);
  StandardOutputSink standard_output;
  const ScopedNoticeSink notices(standard_output);
  try {
    if (!PrepareProcess()) RaiseOutputFailure();
    if (answer) {
      WriteOutput(*answer);
    } else {
      Run(*parsed);
    }
    FlushOutput();
  } catch (const UnterminatedQuote&) {
    return Report("Missing terminal \"\n");
  } catch (const TextError& error) {
    return Report("Something threw: " + error.text() + "\n");
  } catch (const MessageError& error) {
    return Report("Something threw: " + Text(error.message()) + "\n");
  } catch (...) {
    return Report("Something threw something\n");
  }
  return 0;
}

}  // namespace burnstage
