// --trust on images signed here at test time: a chain made by openssl (a
// root and an intermediate valid 2020-2040, leaves under the intermediate
// valid for code signing or not, now or only in 2023, or only in 2020) and
// images signed by osslsigncode with each leaf, some with an RFC 3161 time
// stamp of 2023-11-14. Each verdict is the one its making implies, and the
// same as `osslsigncode verify -CAfile`'s; the report is the one without
// --trust but for the heading and a chain line under each signer.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/run_process.h"

namespace testpe {
namespace {

void must_run(const std::string& program, const std::vector<std::string>& args) {
    const RunResult r = run_program(program, RunSpec{args, std::nullopt, {}, std::nullopt});
    ASSERT_EQ(r.status, 0) << program << ": " << r.out << r.err;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const std::string untrusted_heading = "Signatures (digest integrity only: no certificate is verified or trusted)\n";
const std::string trusted_heading =
    "Signatures (each signer's signature and chain checked against the named roots; revocation is not checked)\n";
// The time stamp osslsigncode's own authority gives with -TSA-time 1700000000.
const std::string stamp_time = "2023-11-14 22:13:20 UTC";

std::string utc_text(std::time_t seconds) {
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buffer;
}

class Trust : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#ifdef QUILLON_REAL_IMAGES
        dir_ = scratch_directory() + "/trust";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        must_run("bash", {std::string(QUILLON_TEST_SUPPORT) + "/make_code_signing_chain.sh", dir_});
        const std::string image = std::string(QUILLON_REAL_IMAGES) + "/realexe-x64.exe";
        const auto sign = [&](const std::string& leaf, const std::string& output, bool stamped) {
            std::vector<std::string> args{
                "sign", "-certs", dir_ + "/" + leaf + "-chain.pem", "-key", dir_ + "/" + leaf + ".key", "-h", "sha256"};
            if (stamped) {
                for (const std::string& arg :
                     {std::string("-TSA-certs"), dir_ + "/tsa.pem", std::string("-TSA-key"), dir_ + "/tsa.key",
                      std::string("-TSA-time"), std::string("1700000000")}) {
                    args.push_back(arg);
                }
            }
            for (const std::string& arg : {std::string("-in"), image, std::string("-out"), dir_ + "/" + output}) {
                args.push_back(arg);
            }
            must_run("osslsigncode", args);
        };
        sign("leaf-valid", "valid.exe", false);
        sign("leaf-2023", "stamped-2023.exe", true);
        sign("leaf-2023", "unstamped-2023.exe", false);
        sign("leaf-old", "stamped-old.exe", true);
        sign("leaf-server", "server.exe", false);
        // The last bytes of the PKCS#7 (after the table's 8-byte entry
        // header) are the signer's encryptedDigest, which covers no byte of
        // the image's digest: one flipped leaves the digest matching.
        std::string forged = read_file(dir_ + "/valid.exe");
        const auto u32 = [&](std::size_t at) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(forged.at(at))) |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(forged.at(at + 1))) << 8 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(forged.at(at + 2))) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(forged.at(at + 3))) << 24;
        };
        // e_lfanew, then the PE32+ optional header's certificate table entry.
        const std::size_t pe = u32(0x3c);
        const std::size_t table = u32(pe + 24 + 144);
        const std::size_t der = table + 8;
        ASSERT_EQ(static_cast<unsigned char>(forged.at(der)), 0x30);
        ASSERT_EQ(static_cast<unsigned char>(forged.at(der + 1)), 0x82);
        const std::size_t der_size =
            4 + (static_cast<std::size_t>(static_cast<unsigned char>(forged.at(der + 2))) << 8 |
                 static_cast<unsigned char>(forged.at(der + 3)));
        forged.at(der + der_size - 10) = static_cast<char>(forged.at(der + der_size - 10) ^ 0x01);
        std::ofstream(dir_ + "/forged.exe", std::ios::binary) << forged;
        std::ofstream(dir_ + "/both-roots.pem", std::ios::binary)
            << read_file(dir_ + "/other-root.pem") << read_file(dir_ + "/root.pem");
#endif
    }

    void SetUp() override {
#ifndef QUILLON_REAL_IMAGES
        GTEST_SKIP() << "the mingw-w64 toolchains build the image that is signed";
#endif
    }

    static std::string dir_;
};

std::string Trust::dir_;

struct ChainCase {
    const char* image;
    const char* roots;
    // The chain line after "chain         : " with "NOW" for the run's time.
    const char* line;
    const char* verdict;      // JSON's
    const char* time_source;  // JSON's
    const char* certificate;  // JSON's, or nullptr
};

// The run's time in `line` where the case has NOW: between `before` and
// `after`, the seconds the run began and ended in.
std::string with_now(const std::string& expected, const std::string& actual, std::time_t before, std::time_t after) {
    const auto at = expected.find("NOW");
    if (at == std::string::npos) return expected;
    const std::string shown = actual.size() >= at + 23 ? actual.substr(at, 23) : "";
    bool within = false;
    for (std::time_t t = before; t <= after && !within; ++t) within = shown == utc_text(t);
    EXPECT_TRUE(within) << shown << " is not the time of the run";
    return expected.substr(0, at) + shown + expected.substr(at + 3);
}

TEST_F(Trust, EachChainGetsTheVerdictItsMakingImplies) {
    const ChainCase cases[] = {
        {"valid.exe", "root.pem", "trusted to CN=Quillon Test Root at NOW (now)", "trusted", "now",
         "CN=Quillon Test Root"},
        {"valid.exe", "both-roots.pem", "trusted to CN=Quillon Test Root at NOW (now)", "trusted", "now",
         "CN=Quillon Test Root"},
        {"valid.exe", "other-root.pem", "not trusted at NOW (now): no chain to the named roots", "untrusted_root",
         "now", nullptr},
        {"stamped-2023.exe", "root.pem", "trusted to CN=Quillon Test Root at 2023-11-14 22:13:20 UTC (time stamp)",
         "trusted", "timestamp", "CN=Quillon Test Root"},
        {"unstamped-2023.exe", "root.pem", "not trusted at NOW (now): CN=Quillon 2023 Leaf had expired", "expired",
         "now", "CN=Quillon 2023 Leaf"},
        {"stamped-old.exe", "root.pem",
         "not trusted at 2023-11-14 22:13:20 UTC (time stamp): CN=Quillon Old Leaf had expired", "expired", "timestamp",
         "CN=Quillon Old Leaf"},
        {"forged.exe", "root.pem",
         "not trusted at NOW (now): the signature does not verify with the key of CN=Quillon Valid Leaf",
         "signature_invalid", "now", "CN=Quillon Valid Leaf"},
        {"server.exe", "root.pem", "not trusted at NOW (now): CN=Quillon Server Leaf is not for code signing",
         "wrong_usage", "now", "CN=Quillon Server Leaf"},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " under " + c.roots);
        const std::string path = dir_ + "/" + c.image;
        const std::string roots = dir_ + "/" + c.roots;

        // A peer's verdict: osslsigncode verify with the same root (and the
        // time-stamp authority, so that it checks at the stamp's time).
        const RunResult peer = run_program(
            "osslsigncode",
            RunSpec{
                {"verify", "-CAfile", roots, "-TSA-CAfile", dir_ + "/tsa.pem", path}, std::nullopt, {}, std::nullopt});
        EXPECT_EQ(peer.status == 0, std::string(c.verdict) == "trusted") << peer.out << peer.err;

        const RunResult without = run_quillon({"--signatures", path});
        ASSERT_EQ(without.status, 0) << without.err;
        const std::time_t before = std::time(nullptr);
        const RunResult with = run_quillon({"--signatures", "--trust", roots, path});
        const std::time_t after = std::time(nullptr);
        // The report without --trust, its heading changed and the chain's
        // line after the signer's times, before the certificates.
        std::string expected = without.out;
        ASSERT_NE(expected.find(untrusted_heading), std::string::npos);
        expected.replace(expected.find(untrusted_heading), untrusted_heading.size(), trusted_heading);
        const auto certificates = expected.find("      certificate     : ");
        ASSERT_NE(certificates, std::string::npos);
        const std::string prefix = "        chain         : ";
        const auto shown_at = with.out.find(prefix);
        ASSERT_NE(shown_at, std::string::npos) << with.out;
        const std::string line = with_now(
            c.line, with.out.substr(shown_at + prefix.size(), with.out.find('\n', shown_at) - shown_at - prefix.size()),
            before, after);
        expected.insert(certificates, prefix + line + "\n");
        EXPECT_EQ(with.out, expected);
        EXPECT_EQ(with.err, "");
        EXPECT_EQ(with.status, 0);  // an untrusted chain is a finding, not a failure

        const RunResult json = run_quillon({"--json", "--signatures", "--trust=" + roots, path});
        ASSERT_EQ(json.status, 0) << json.err;
        rapidjson::Document document;
        document.Parse(json.out.c_str());
        ASSERT_FALSE(document.HasParseError());
        const rapidjson::Value& chain = document["signatures"][0]["signature"]["signers"][0]["chain"];
        ASSERT_TRUE(chain.IsObject());
        EXPECT_EQ(std::string(chain["verdict"].GetString()), c.verdict);
        EXPECT_EQ(chain["trusted"].GetBool(), std::string(c.verdict) == "trusted");
        EXPECT_EQ(std::string(chain["time_source"].GetString()), c.time_source);
        if (std::string(c.time_source) == "timestamp") {
            EXPECT_EQ(std::string(chain["time"].GetString()), "2023-11-14T22:13:20Z");
        }
        if (c.certificate == nullptr) {
            EXPECT_TRUE(chain["certificate"].IsNull());
        } else {
            EXPECT_EQ(std::string(chain["certificate"].GetString()), c.certificate);
        }
        EXPECT_FALSE(chain["revocation_checked"].GetBool());
    }
}

TEST_F(Trust, WithoutTrustTheJsonChainIsNull) {
    const RunResult json = run_quillon({"--json", "--signatures", dir_ + "/valid.exe"});
    ASSERT_EQ(json.status, 0) << json.err;
    rapidjson::Document document;
    document.Parse(json.out.c_str());
    ASSERT_FALSE(document.HasParseError());
    EXPECT_TRUE(document["signatures"][0]["signature"]["signers"][0]["chain"].IsNull());
}

// A bundle that cannot serve, or --trust without the block it works in: a
// usage error (status 2) before any file is read.
TEST_F(Trust, RootsThatCannotServeAreAUsageError) {
    const std::string root = read_file(dir_ + "/root.pem");
    // Half of the base64 lines: still base64, no longer a certificate.
    std::istringstream lines(root);
    std::string cut;
    std::vector<std::string> all;
    for (std::string l; std::getline(lines, l);) all.push_back(l);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i == 0 || i + 1 == all.size() || i % 2 == 0) cut += all[i] + "\n";
    }
    std::ofstream(dir_ + "/cut-root.pem", std::ios::binary) << cut;
    const std::string image = dir_ + "/valid.exe";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"without --signatures",
         {"--trust", dir_ + "/root.pem", image},
         "error: --trust checks the signatures' chains: give --signatures with it\n"},
        {"a missing file",
         {"--signatures", "--trust", dir_ + "/missing.pem", image},
         "error: --trust '" + dir_ + "/missing.pem' cannot be read\n"},
        {"a key and no certificate",
         {"--signatures", "--trust", dir_ + "/root.key", image},
         "error: --trust '" + dir_ + "/root.key' holds no PEM certificate\n"},
        {"a certificate cut short",
         {"--signatures", "--trust", dir_ + "/cut-root.pem", image},
         "error: --trust '" + dir_ + "/cut-root.pem' holds a certificate that does not read\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run_quillon(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 2);
    }
}

}  // namespace
}  // namespace testpe
