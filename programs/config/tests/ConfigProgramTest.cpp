// mendwell-config.exe as an administrator runs it: what it writes is read back with the
// settings' own reader, and a refused value leaves the registry as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ProgramRun.h"
#include "settings/ProductSettings.h"

namespace {

using programtest::ProgramResult;

ProgramResult Config(const std::vector<std::string>& arguments) {
    return programtest::RunProgram("mendwell-config.exe", arguments);
}

// Shows the command, the exit code and both output streams, so a failed row can be understood
// without running it again.
std::string Trace(const std::vector<std::string>& arguments, const ProgramResult& result) {
    return programtest::CommandText("mendwell-config.exe", arguments) + "\n  exit " +
           std::to_string(result.exitCode) + "\n  out: " + result.out + "\n  err: " + result.err;
}

// The result of Find is used without a check, so the name has to fit exactly one setting:
// "Problem" needs its section in front.
const settings::Setting& Named(const char* name) {
    std::string error;
    return *settings::Find(name, error);
}

TEST(ConfigProgram, SetWritesAValueAndARefusedOneWritesNothing) {
    struct Row {
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;  // in the output (exit 0) or the error (otherwise)
    };
    // The rows run in order on the same registry. The first writes 900, the refused ones in
    // between must leave it there, and the last replaces it with 0.
    const Row rows[] = {
        {{"set", "Scan Interval", "15m"}, 0, "Alarms\\FrozenApp\\Scan Interval: 900 seconds (15m)"},
        {{"set", "Scan Interval", "-5"}, 2, "\"-5\" is not a period"},
        {{"set", "Scan Interval", "soon"}, 2, "nothing written"},
        {{"set", "Alarms\\FrozenApp\\Problem", std::string(260, 'x')}, 2,
         "too long: 260 characters, at most 259 characters; nothing written"},
        {{"set", "Problem", "x"}, 2, "names more than one setting"},
        {{"set", "EventLog_Location", "C:\\"}, 2, "a folder"},
        {{"set", "Scan Interval", "0"}, 0, "Alarms\\FrozenApp\\Scan Interval: 0 seconds"},
    };
    for (const Row& row : rows) {
        const ProgramResult result = Config(row.arguments);
        SCOPED_TRACE(Trace(row.arguments, result));
        EXPECT_EQ(row.exitCode, result.exitCode);
        // Accepted values are reported on standard output and refusals on standard error, so the
        // exit code picks the stream to search.
        const std::string& text = row.exitCode == 0 ? result.out : result.err;
        EXPECT_NE(std::string::npos, text.find(row.message));
        // Only the accepted values are in the registry: 900 until the last row writes 0.
        long long seconds = -1;
        // StoredSeconds also demands REG_DWORD, so this checks the type that was written as well
        // as the number.
        EXPECT_TRUE(settings::StoredSeconds(settings::Read(Named("Scan Interval")), seconds));
        EXPECT_EQ(row.arguments[2] == "0" ? 0 : 900, seconds);
    }
    // The loop watches the scan interval; the refused statement and the refused folder must have
    // left their own values absent.
    EXPECT_FALSE(settings::Read(Named("Alarms\\FrozenApp\\Problem")).present);
    EXPECT_FALSE(settings::Read(Named("EventLog_Location")).present);
    // 0 is written, with the warning on standard error.
    const ProgramResult zero = Config({"set", "Scan Interval", "0"});
    // Needs a run of its own, because the loop looks at standard output for an accepted value.
    EXPECT_NE(std::string::npos, zero.err.find("warning: 0: scans follow each other")) << zero.err;

    // The name in small letters still finds the setting.
    const ProgramResult unset = Config({"unset", "scan interval"});
    EXPECT_EQ(0, unset.exitCode) << unset.err;
    EXPECT_FALSE(settings::Read(Named("Scan Interval")).present);
}

// Three of the five settings get a value, two of them unusable; the shutdown statement and the
// event log stay absent until the defaults command below.
TEST(ConfigProgram, CheckNamesEveryUnusableValueAndShowTellsEachValuesState) {
    const std::string tooLong(1023, 'p');
    // 1024 bytes are the 1023 characters and their zero. The same length would be usable for the
    // shutdown statement, so the test also shows that each statement has its own limit.
    settings::Write(Named("Alarms\\FrozenApp\\Problem"), REG_SZ, tooLong.c_str(), 1024);
    // "60" and its zero are 3 bytes. With 4 bytes the value would be read as a number and earn a
    // warning instead of a refusal.
    settings::Write(Named("Scan Interval"), REG_SZ, "60", 3);
    const DWORD sixty = 60;
    // 60 is also the documented default, which the JSON checks below rely on for isDefault.
    settings::Write(Named("Setting"), REG_DWORD, &sixty, 4);

    const ProgramResult check = Config({"check"});
    EXPECT_EQ(1, check.exitCode) << check.out << check.err;
    EXPECT_NE(std::string::npos,
              check.out.find("Alarms\\FrozenApp\\Problem: not usable: too long: 1,024 bytes, at "
                             "most 259 characters"))
        << check.out;
    EXPECT_NE(std::string::npos,
              check.out.find("Alarms\\FrozenApp\\Scan Interval: not usable: wrong type REG_SZ, "
                             "expected REG_DWORD"))
        << check.out;
    EXPECT_NE(std::string::npos,
              check.out.find("Alarms\\Shutdown\\Problem: warning: not set: nothing is handed "
                             "over after an improper shutdown"))
        << check.out;
    EXPECT_EQ(std::string::npos, check.out.find("Scheduler\\Setting")) << "usable: not named";
    // The absent settings are warnings and do not count among the two.
    EXPECT_NE(std::string::npos, check.out.find("2 of 5 settings cannot be used")) << check.out;

    const ProgramResult show = Config({"show", "--json"});
    ASSERT_EQ(0, show.exitCode) << show.err;
    const nlohmann::json json = nlohmann::json::parse(show.out);
    ASSERT_EQ(5u, json["settings"].size()) << show.out;
    // The indexes follow the order of All(): 0 is the engine's setting, 1 the scan interval, 3 the
    // shutdown statement.
    const nlohmann::json& setting = json["settings"][0];
    EXPECT_EQ("Scheduler\\Setting", setting["name"]);
    EXPECT_EQ("HKCU\\Software\\Tarvel\\Mendwell\\Scheduler", setting["key"]);
    EXPECT_EQ("REG_DWORD", setting["type"]);
    EXPECT_EQ(60, setting["current"]);
    EXPECT_EQ(60, setting["default"]);
    EXPECT_EQ(true, setting["isDefault"]);
    EXPECT_EQ(true, setting["usable"]);
    EXPECT_TRUE(setting["reason"].is_null());
    const nlohmann::json& interval = json["settings"][1];
    EXPECT_EQ("REG_SZ", interval["storedType"]);
    EXPECT_EQ(false, interval["usable"]);
    // The reason is the very message Judge gives, and it is null for a usable value as above.
    EXPECT_EQ("wrong type REG_SZ, expected REG_DWORD", interval["reason"]);
    EXPECT_EQ("not set", json["settings"][3]["state"]);
    EXPECT_EQ(false, json["settings"][3]["present"]);

    // defaults fills in what is absent only; check then finds the two bad values still.
    const ProgramResult defaults = Config({"defaults"});
    EXPECT_EQ(0, defaults.exitCode) << defaults.err;
    EXPECT_NE(std::string::npos, defaults.out.find("wrote Alarms\\Shutdown\\Problem")) << defaults.out;
    EXPECT_EQ(std::string::npos, defaults.out.find("Scan Interval")) << defaults.out;
    // The defaults command sets the first-start marker too, although bad values remain.
    EXPECT_TRUE(settings::DefaultsWritten());
    EXPECT_EQ(1, Config({"check"}).exitCode);
    // By now each setting has a value, good or bad, so a second run finds nothing to write.
    const ProgramResult again = Config({"defaults"});
    EXPECT_NE(std::string::npos, again.out.find("nothing written")) << again.out;
}

}  // namespace
