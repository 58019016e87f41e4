// --checks and --require run as a process: real images linked with each
// mitigation on and off get the verdicts their link flags and signing imply,
// and a failed requirement gives status 3 with a message naming the file.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "e2e/expect.h"
#include "support/run_process.h"
#include "support/sample_images.h"

namespace testpe {
namespace {

// The checks of the set "default", in the block's order.
const std::vector<std::string> default_checks = {
    "aslr",
    "high_entropy_va",
    "image_base_above_4gib",
    "nx",
    "cfg",
    "safeseh",
    "stack_cookie",
    "no_writable_executable_section",
    "no_writable_shared_section",
    "no_executable_import_section",
    "signature_digests_match",
    "signature_strong_digests",
};

struct Verdicts {
    std::vector<std::string> names;  // in the block's order
    std::set<std::string> fail, not_applicable;
};

Verdicts verdicts_of(const std::string& path) {
    const RunResult r = run_quillon({"--json", "--checks", path});
    EXPECT_EQ(r.err, "") << path;
    EXPECT_EQ(r.status, 0) << path;
    rapidjson::Document doc;
    doc.Parse(r.out.c_str());
    Verdicts v;
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("checks")) {
        ADD_FAILURE() << path << ": " << r.out;
        return v;
    }
    for (const auto& result : doc["checks"]["results"].GetArray()) {
        const std::string name = result["name"].GetString();
        const std::string verdict = result["verdict"].GetString();
        v.names.push_back(name);
        if (verdict == "fail") v.fail.insert(name);
        if (verdict == "not_applicable") v.not_applicable.insert(name);
        EXPECT_FALSE(result["required"].GetBool()) << name;
    }
    return v;
}

#ifdef QUILLON_MITIGATION_IMAGES

struct RealCase {
    const char* file;
    std::set<std::string> fail;            // every other applicable check passes
    std::set<std::string> not_applicable;  // beyond those of every unsigned image
};

// Every image lacks FORCE_INTEGRITY (no link here sets it); an unsigned one
// has no signature to check.
const std::set<std::string> unsigned_image = {"signature_digests_match", "signature_strong_digests"};
// The lld-link images have no import at all; x64 has no SafeSEH, an
// executable no base to place.
const std::set<std::string> lld_x64_exe = {"image_base_above_4gib", "safeseh", "no_executable_import_section"};
const std::set<std::string> lld_x64_dll = {"safeseh", "no_executable_import_section"};
const std::set<std::string> lld_x86_exe = {"high_entropy_va", "image_base_above_4gib", "no_executable_import_section"};
// mingw-w64 images import from the C library, in a section that is data.
const std::set<std::string> mingw_x64_exe = {"image_base_above_4gib", "safeseh"};
// GNU ld points no load configuration, so no Guard table or cookie, and
// writes no extended DLL characteristics.
const std::set<std::string> mingw_lacks = {"force_integrity", "cfg", "stack_cookie", "cet_shadow_stack"};

std::set<std::string> with(std::set<std::string> set, std::initializer_list<const char*> more) {
    for (const char* name : more) set.insert(name);
    return set;
}

const RealCase real_cases[] = {
    {"hardened-x64.exe", {"force_integrity"}, lld_x64_exe},
    {"hardened-x64.dll", {"force_integrity"}, lld_x64_dll},
    {"hardened-x86.exe", {"force_integrity"}, lld_x86_exe},
    {"nosafeseh-x86.exe", {"force_integrity", "safeseh"}, lld_x86_exe},
    {"nodynamicbase-x64.exe", {"force_integrity", "aslr"}, lld_x64_exe},
    {"nonx-x64.exe", {"force_integrity", "nx"}, lld_x64_exe},
    {"nohighentropy-x64.exe", {"force_integrity", "high_entropy_va"}, lld_x64_exe},
    {"noguard-x64.exe", {"force_integrity", "cfg"}, lld_x64_exe},
    {"nocet-x64.exe", {"force_integrity", "cet_shadow_stack"}, lld_x64_exe},
    {"lowbase-x64.dll", {"force_integrity", "image_base_above_4gib"}, lld_x64_dll},
    {"wx-x64.exe", {"force_integrity", "no_writable_executable_section"}, lld_x64_exe},
    {"shared-x64.exe", {"force_integrity", "no_writable_shared_section"}, lld_x64_exe},
    {"nocookie-x64.exe", {"force_integrity", "stack_cookie"}, lld_x64_exe},
    {"fixedcookie-x64.exe", {"force_integrity", "stack_cookie"}, lld_x64_exe},
    {"noloadconfig-x64.exe", {"force_integrity", "cfg", "stack_cookie"}, lld_x64_exe},
    {"mingw-x64.exe", mingw_lacks, mingw_x64_exe},
    // GNU ld clears HIGH_ENTROPY_VA with DYNAMIC_BASE.
    {"mingw-nodynamicbase-x64.exe", with(mingw_lacks, {"aslr", "high_entropy_va"}), mingw_x64_exe},
    {"mingw-nonx-x64.exe", with(mingw_lacks, {"nx"}), mingw_x64_exe},
    {"mingw-nohighentropy-x64.exe", with(mingw_lacks, {"high_entropy_va"}), mingw_x64_exe},
    {"signed-sha256-x64.exe", {"force_integrity"}, lld_x64_exe},
    {"signed-sha1-x64.exe", {"force_integrity", "signature_strong_digests"}, lld_x64_exe},
    {"signed-dual-x64.exe", {"force_integrity"}, lld_x64_exe},
    {"tampered-x64.exe", {"force_integrity", "signature_digests_match"}, lld_x64_exe},
};

std::string joined_names(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

TEST(ChecksOnRealImages, EachImageGetsTheVerdictsItsLinkAndSigningImply) {
    for (const RealCase& c : real_cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(QUILLON_MITIGATION_IMAGES) + "/" + c.file;
        const Verdicts v = verdicts_of(path);
        EXPECT_EQ(v.fail, c.fail);
        std::set<std::string> not_applicable = c.not_applicable;
        if (std::string(c.file).starts_with("signed-") || std::string(c.file).starts_with("tampered-")) {
            // Signed: the signature checks apply.
        } else {
            not_applicable.insert(unsigned_image.begin(), unsigned_image.end());
        }
        EXPECT_EQ(v.not_applicable, not_applicable);

        // --require default: status 3 and the failed default checks named,
        // in the block's order, exactly when one of them fails.
        std::vector<std::string> failed_defaults;
        for (const std::string& name : default_checks) {
            if (c.fail.contains(name)) failed_defaults.push_back(name);
        }
        const RunResult r = run_quillon({"--require", "default", path});
        if (failed_defaults.empty()) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
        } else {
            EXPECT_EQ(r.err,
                      "error: '" + path + "' fails the required checks: " + joined_names(failed_defaults) + "\n");
            EXPECT_EQ(r.status, 3);
        }
    }
}

TEST(ChecksOnRealImages, TheHardenedOnesPassTheDefaultSetAndTheRestFailIt) {
    const std::string dir = QUILLON_MITIGATION_IMAGES;
    std::vector<std::string> hardened, lacking;
    for (const char* file :
         {"hardened-x64.exe", "hardened-x64.dll", "hardened-x86.exe", "signed-sha256-x64.exe", "signed-dual-x64.exe"}) {
        hardened.push_back(dir + "/" + file);
    }
    std::vector<std::string> args = {"--require=default", "-j", "2"};
    args.insert(args.end(), hardened.begin(), hardened.end());
    RunResult r = run_quillon(args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // One image lacking a mitigation among hardened ones fails the run, and
    // only it is named.
    args.push_back(dir + "/nonx-x64.exe");
    args.push_back(dir + "/hardened-x64.exe");
    r = run_quillon(args);
    EXPECT_EQ(r.err, "error: '" + dir + "/nonx-x64.exe' fails the required checks: nx\n");
    EXPECT_EQ(r.status, 3);
    // A file that cannot be read keeps status 1 when nothing fails its
    // requirement, and a failed requirement beside it raises the run to 3.
    r = run_quillon({"--require=default", dir + "/hardened-x64.exe", dir + "/missing.exe"});
    EXPECT_EQ(r.err, "error: cannot open '" + dir + "/missing.exe'\n  no such file or folder\n");
    EXPECT_EQ(r.status, 1);
    r = run_quillon({"--require=default", dir + "/nonx-x64.exe", dir + "/missing.exe"});
    EXPECT_EQ(r.err, "error: '" + dir + "/nonx-x64.exe' fails the required checks: nx\nerror: cannot open '" + dir +
                         "/missing.exe'\n  no such file or folder\n");
    EXPECT_EQ(r.status, 3);
    // Only the checks named count.
    r = run_quillon({"--require", "aslr,cfg", dir + "/nonx-x64.exe"});
    EXPECT_EQ(r.status, 0);
    r = run_quillon({"--require", "aslr,cfg", "--require", "nx", dir + "/nonx-x64.exe"});
    EXPECT_EQ(r.err, "error: '" + dir + "/nonx-x64.exe' fails the required checks: nx\n");
    EXPECT_EQ(r.status, 3);
}

#endif  // QUILLON_MITIGATION_IMAGES

TEST(Checks, AnUnknownCheckNameIsAUsageError) {
    const std::string path = write_temp_file("checks.dll", sample_image(true).build().data());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--require", "bogus", path},
             {"--require=", path},
             {"--require", "nx,", path},
             {path, "--require"},
         }) {
        const RunResult r = run_quillon(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, 7), "usage: ") << args[0];
        EXPECT_EQ(r.status, 2);
    }
}

TEST(Checks, JsonCarriesEveryVerdictAndWhichAreRequired) {
    const std::string path = write_temp_file("checks.dll", sample_image(true).build().data());
    const RunResult r = run_quillon({"--json", "--require", "nx,aslr", path});
    EXPECT_EQ(r.err, "error: '" + path + "' fails the required checks: aslr\n");
    EXPECT_EQ(r.status, 3);
    rapidjson::Document doc;
    doc.Parse(r.out.c_str());
    ASSERT_FALSE(doc.HasParseError()) << r.out;
    const auto& checks = doc["checks"];
    EXPECT_FALSE(checks["requirements_met"].GetBool());
    std::vector<std::string> required;
    for (const auto& result : checks["results"].GetArray()) {
        if (result["required"].GetBool()) required.push_back(result["name"].GetString());
    }
    EXPECT_EQ(required, (std::vector<std::string>{"aslr", "nx"}));
    // Without --checks or --require, no checks member: the report is as it was.
    const RunResult plain = run_quillon({"--json", path});
    EXPECT_EQ(plain.out.find("\"checks\""), std::string::npos);
}

}  // namespace
}  // namespace testpe
