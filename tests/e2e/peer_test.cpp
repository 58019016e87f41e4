// Cross-checks the report against an independent PE reader, llvm-readobj:
// every header field, section row, imported name and exported name must
// agree. This also proves the test image builder writes what it claims.
#include <gtest/gtest.h>

#include "support/facts.h"
#include "support/run_process.h"
#include "support/sample_images.h"

namespace testpe {
namespace {

TEST(PeerCrossCheck, LlvmReadobjReadsTheSameImage) {
    for (const bool pe32_plus : {true, false}) {
        SCOPED_TRACE(pe32_plus ? "PE32+" : "PE32");
        const std::string path = write_temp_file("peer.dll", sample_image(pe32_plus).build().data());
        const RunResult ours = run_quillon({path});
        ASSERT_EQ(ours.status, 0) << ours.err;
        const Facts mine = quillon_facts(ours.out);
        EXPECT_EQ(mine.size(), 27u);  // 14 header fields, 4 sections, 9 names: the parse missed none
        EXPECT_EQ(mine, readobj_facts_of(path));
    }
}

}  // namespace
}  // namespace testpe
