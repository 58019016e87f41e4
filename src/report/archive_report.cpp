/*
 * Reports an archive's member headers and symbol indexes, as text or JSON, and hands the bytes of
 * its ordinary members to a callback as files of their own. Both reports walk the members first,
 * then locate the index members and go through each_index, which picks the indexes to show, so
 * text and JSON list the same ones. Members and symbols are written as their cursors yield them,
 * not gathered first. The file's bytes are the only state the three walks share: each makes its
 * own cursor from the start.
 */
#include "report/archive_report.h"

#include <optional>
#include <string>

#include "pe/archive.h"
#include "pe/archive_index.h"
#include "report/demangle.h"
#include "report/format_names.h"

namespace quillon {
namespace {

// The JSON's name of a member's kind.
const char* kind_key(MemberKind kind) {
    // There is no default case, so a compiler that checks switches over enumerations can point out
    // a kind added without a key. Until it gets one, such a kind reads "file".
    switch (kind) {
        case MemberKind::FirstLinker: return "first_linker";
        case MemberKind::SecondLinker: return "second_linker";
        case MemberKind::ExtraLinker: return "extra_linker";
        case MemberKind::LongNames: return "long_names";
        case MemberKind::EcSymbols: return "ec_symbols";
        case MemberKind::HybridMap: return "hybrid_map";
        case MemberKind::Sym64: return "sym64";
        case MemberKind::File: break;
    }
    return "file";
}

// The key is written even when the number has no value, with null in its place, so that every
// member object has the same keys.
void write_number(const char* key, const HeaderNumber& number, JsonSink& out) {
    out.key(key);
    number.value ? out.uint(*number.value) : out.null();
}

// The two problems are independent, so a member can get no line, one or both, the name's first.
// They are indented to sit under the member's row, which must be ended before.
void member_problems(const ArchiveMember& member, TextSink& out) {
    if (member.name_problem != NameProblem::None) {
        out.text("          (").text(name_problem_text(member.name_problem)).text(")").end_line();
    }
    if (member.problem != MemberProblem::None) {
        out.text("          (").text(member_problem_text(member.problem)).text(": the walk ends here)").end_line();
    }
}

void members_block(const ImageBuffer& file, TextSink& out) {
    out.styled(Style::Heading, "Archive members").end_line();
    out.text("  index   header     size       mode   name").end_line();
    ArchiveMemberCursor members(file);
    while (const std::optional<ArchiveMember> member = members.next()) {
        out.text("  [").decimal(member->index, 5).text("] ").hex(member->header_offset, 8).text(" ");
        if (member->Size.value) {
            out.decimal(*member->Size.value, 10);
        } else {
            // Nine spaces and the mark fill the ten columns a size takes, so the mode and name
            // stay aligned.
            out.text("         ?");
        }
        out.text(" ");
        if (member->Mode.value) {
            char mode[16];
            // Octal, as Unix modes are usually read: 33188 prints as 100644, which fills the six
            // columns exactly. The dash below is padded to the same width.
            std::snprintf(mode, sizeof mode, "%6llo", static_cast<unsigned long long>(*member->Mode.value));
            out.text(mode);
        } else {
            out.text("     -");
        }
        out.text(" ").begin(Style::SectionName).name(member->name).end();
        if (member->kind != MemberKind::File) out.text(" (").text(member_kind_name(member->kind)).text(")");
        out.end_line();
        member_problems(*member, out);
    }
}

// The symbol index's entries, each with the name of the member that defines
// it; the member's header is read again only when the offset changes.
void index_block(const ImageBuffer& file, const ArchiveIndexMembers& index_members, const ArchiveMember& member,
                 const SymbolIndex& index, TextSink& out) {
    out.styled(Style::Heading, "Symbol index").text(" (").text(member_kind_name(member.kind)).text("): ");
    index.count ? out.decimal(*index.count).text(" symbols") : out.text("its count is cut off");
    out.end_line();
    SymbolIndexCursor symbols(file, index);
    // Only the last offset looked up is remembered: 0x100, 0x100, 0x200, 0x100 costs three
    // lookups, not two. A lookup that finds nothing is remembered too, and a symbol without an
    // offset leaves both variables as they were.
    std::optional<std::uint64_t> named_offset;
    std::optional<ArchiveMember> named;
    while (const std::optional<IndexSymbol> symbol = symbols.next()) {
        if (symbol->member_offset && symbol->member_offset != named_offset) {
            named_offset = symbol->member_offset;
            named = member_at(file, *symbol->member_offset, index_members);
        }
        out.text("  ").symbol(symbol->name);
        if (symbol->unended) out.text(" (unended)");
        out.text(" -> ");
        if (!symbol->member_offset) {
            out.text("no member");
            if (symbol->member_number) out.text(" (number ").decimal(*symbol->member_number).text(")");
        } else {
            out.hex(*symbol->member_offset, 8).text(" ");
            // Only a cut header leaves no name to show; a member with another problem is still
            // named here.
            if (named && named->problem != MemberProblem::HeaderCut) {
                out.begin(Style::SectionName).name(named->name).end();
            } else {
                out.text("(no member header there)");
            }
        }
        out.end_line();
    }
    // Valid only after the loop above has run the cursor to its end. An index whose count is
    // itself missing gets no line here, since the heading has already said so.
    if (index.count && symbols.walked() < *index.count) {
        out.text("  (the member holds ")
            .decimal(symbols.walked())
            .text(" of the ")
            .decimal(*index.count)
            .text(" symbols)")
            .end_line();
    }
}

// Calls `each` with the index member and its decoded index, up to three times: one of the two
// linker indexes, then the 64-bit one, then the EC one. An archive without an index gets no call.
template <typename Each>
void each_index(const ImageBuffer& file, const ArchiveIndexMembers& members, Each&& each) {
    // Declared outside the branches because the EC index below is built with a pointer to it,
    // which is null when there is no second linker index.
    std::optional<SymbolIndex> second;
    if (members.second_linker) second = second_linker_index(file, *members.second_linker);
    // Microsoft's sorted index when there is one, else GNU's.
    if (second) {
        each(*members.second_linker, *second);
    } else if (members.first_linker) {
        each(*members.first_linker, first_linker_index(file, *members.first_linker));
    }
    if (members.sym64) each(*members.sym64, sym64_index(file, *members.sym64));
    if (members.ec_symbols) {
        each(*members.ec_symbols, ec_symbols_index(file, *members.ec_symbols, second ? &*second : nullptr));
    }
}

}  // namespace

void for_each_member_file(const ImageBuffer& archive,
                          const std::function<void(const ArchiveMember&, const ImageBuffer&)>& each) {
    ArchiveMemberCursor members(archive);
    while (const std::optional<ArchiveMember> member = members.next()) {
        // A Size that runs past the end still leaves bytes to read, so that member is passed on,
        // cut to size_in_file. Members with any other problem are skipped.
        const bool whole = member->problem == MemberProblem::None || member->problem == MemberProblem::SizePastEnd;
        if (member->kind != MemberKind::File || !whole) continue;
        const ImageBuffer piece = ImageBuffer::piece_of(archive, member->data_offset, member->size_in_file);
        try {
            each(*member, piece);
        } catch (...) {
            // The reads are handed back on this path as well, before `piece` goes out of scope;
            // otherwise those made before the throw would go uncounted. The bare throw passes the
            // same exception on, its type unchanged.
            archive.return_reads(piece);
            throw;
        }
        archive.return_reads(piece);
    }
}

void archive_blocks(const ImageBuffer& file, const ReportScope& scope, TextSink& out) {
    out.reading("archive");
    // A named local, so that it lasts until the report is written; a temporary would end on this
    // line, before the first symbol.
    const DemangleCharge demangling(out, file, scope.demangle);
    // The archive's blocks go by file_header: an --only list without that name leaves them out.
    if (!scope.shows(Block::FileHeader)) return;
    members_block(file, out);
    const ArchiveIndexMembers members = locate_archive_index(file);
    each_index(file, members, [&](const ArchiveMember& member, const SymbolIndex& index) {
        index_block(file, members, member, index, out);
    });
}

void archive_blocks(const ImageBuffer& file, const ReportScope& scope, JsonSink& out) {
    const DemangleCharge demangling(out, file, scope.demangle);
    // Written before the scope is asked, so the file's kind is in the JSON even when the "archive"
    // object is left out. Both are members of an object the caller has already begun.
    out.key("file_kind").text("archive");
    if (!scope.shows(Block::FileHeader)) return;
    out.key("archive").begin_object();
    out.key("members").begin_array();
    ArchiveMemberCursor cursor(file);
    while (const std::optional<ArchiveMember> member = cursor.next()) {
        out.begin_object();
        out.key("index").uint(member->index);
        out.key("header_offset").uint(member->header_offset);
        out.key("Name").name(member->raw_name);
        out.key("name").name(member->name);
        out.key("kind").text(kind_key(member->kind));
        write_number("Date", member->Date, out);
        write_number("UserID", member->UserID, out);
        write_number("GroupID", member->GroupID, out);
        write_number("Mode", member->Mode, out);
        write_number("Size", member->Size, out);
        // Size above is what the header claims, size_in_file what the file really holds of it;
        // they differ when the data is cut short.
        out.key("data_offset").uint(member->data_offset);
        out.key("size_in_file").uint(member->size_in_file);
        out.key("long_name_offset");
        member->long_name_offset ? out.uint(*member->long_name_offset) : out.null();
        out.key("name_problem");
        member->name_problem == NameProblem::None ? out.null() : out.text(name_problem_text(member->name_problem));
        out.key("problem");
        member->problem == MemberProblem::None ? out.null() : out.text(member_problem_text(member->problem));
        out.end_object();
    }
    out.end_array();
    out.key("symbol_indexes").begin_array();
    const ArchiveIndexMembers members = locate_archive_index(file);
    each_index(file, members, [&](const ArchiveMember& member, const SymbolIndex& index) {
        out.begin_object();
        out.key("member").text(kind_key(member.kind));
        out.key("header_offset").uint(member.header_offset);
        out.key("count");
        index.count ? out.uint(*index.count) : out.null();
        out.key("symbols").begin_array();
        SymbolIndexCursor symbols(file, index);
        while (const std::optional<IndexSymbol> symbol = symbols.next()) {
            out.begin_object();
            out.symbol("name", symbol->name);
            // Unlike the text form, this does not look up the member's name: the offset can be
            // matched with a header_offset in "members".
            out.key("member_offset");
            symbol->member_offset ? out.uint(*symbol->member_offset) : out.null();
            out.end_object();
        }
        out.end_array();
        // Read after the loop, when the cursor has counted every symbol it yielded. A value below
        // "count" is what the text form reports as a partly held index.
        out.key("symbols_in_member").uint(symbols.walked());
        out.end_object();
    });
    out.end_array();
    out.end_object();
}

}  // namespace quillon
