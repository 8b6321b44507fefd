// SPDX-License-Identifier: Apache-2.0
#include "platform/CompoundFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/TextConv.h"
#include "support/TestEnv.h"

namespace {

// Runs the structured storage calls against a real file on disk: who may open it together, what a
// commit keeps, which modes and names are accepted, and how a stream moves its position. The
// fixture gives each test a fresh folder, MakeFile leaves a committed file with one stream in it,
// and ReadStream opens that file again to show what really reached the disk. Openers here mostly
// ask for exclusive access, so a test has to release its root before it calls ReadStream, or the
// read is turned away and yields "<no file>".
constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

class CompoundFileTest : public testing::Test {
protected:
    // Only the folder is created. The file itself stays absent, so a test can also start from the
    // missing-file case.
    void SetUp() override {
        std::string dir = ksxtest::UniquePath("cfb");
        std::filesystem::create_directories(dir);
        m_strFile = dir + "/1.dat";
        m_wstrFile = ksx::NarrowToWide(m_strFile);
    }

    // A file holding stream "s" with text, committed.
    void MakeFile(const std::string& text) {
        IStorage* root = nullptr;
        // STGM_CREATE lets a test call this twice on the same path: the second call replaces the
        // file, where a plain create would end in STG_E_FILEALREADYEXISTS.
        ASSERT_EQ(StgCreateDocfile(m_wstrFile.c_str(), kRW | STGM_CREATE, 0, &root), S_OK);
        IStream* stream = nullptr;
        ASSERT_EQ(root->CreateStream(L"s", kRW, 0, 0, &stream), S_OK);
        ULONG n = 0;
        ASSERT_EQ(stream->Write(text.data(), static_cast<ULONG>(text.size()), &n), S_OK);
        stream->Release();
        // Without this commit the stream would be dropped when the root is released, and the tests
        // would start from a file without "s".
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        root->Release();
    }

    // Reports failures as text rather than as an assertion, so a failed comparison shows whether
    // the file or the stream could not be opened. At most 256 bytes come back, which is enough for
    // the short texts used here.
    std::string ReadStream(const wchar_t* name = L"s") {
        IStorage* root = nullptr;
        if (StgOpenStorage(m_wstrFile.c_str(), nullptr, kRead, nullptr, 0, &root) != S_OK) {
            return "<no file>";
        }
        IStream* stream = nullptr;
        std::string out = "<no stream>";
        if (root->OpenStream(name, nullptr, kRead, 0, &stream) == S_OK) {
            char buffer[256];
            ULONG n = 0;
            stream->Read(buffer, sizeof buffer, &n);
            // Built from the byte count, not as a C string, because the seek test stores zero
            // bytes that must survive the comparison.
            out.assign(buffer, n);
            stream->Release();
        }
        root->Release();
        return out;
    }

    // The same path twice: narrow for the POSIX and filesystem calls, wide for the storage calls.
    std::string m_strFile;
    std::wstring m_wstrFile;
};

TEST_F(CompoundFileTest, SecondOpenerIsTurnedAwayAlsoAfterTheFileWasReplaced) {
    MakeFile("old");
    IStorage* writer = nullptr;
    ASSERT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, kRW, nullptr, 0, &writer), S_OK);
    // A non-null start value, so that the null check below proves the failed open cleared the
    // pointer itself. It must never be dereferenced or released.
    IStorage* other = reinterpret_cast<IStorage*>(1);
    EXPECT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, kRead, nullptr, 0, &other),
              STG_E_SHAREVIOLATION);
    EXPECT_EQ(other, nullptr);

    IStream* stream = nullptr;
    ASSERT_EQ(writer->OpenStream(L"s", nullptr, kRW, 0, &stream), S_OK);
    ASSERT_EQ(stream->Write("new", 3, nullptr), S_OK);
    ASSERT_EQ(writer->Commit(STGC_DEFAULT), S_OK);  // renames a new file into place
    // The writer is still open, but the name now leads to a different file than the one it opened.
    // Exclusion has to hold for the new file too, for an open as well as for a create that would
    // replace it.
    EXPECT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, kRW, nullptr, 0, &other),
              STG_E_SHAREVIOLATION);
    EXPECT_EQ(StgCreateDocfile(m_wstrFile.c_str(), kRW | STGM_CREATE, 0, &other),
              STG_E_SHAREVIOLATION);
    stream->Release();
    writer->Release();
    // Works only because both the stream and the root were released just before. It also shows
    // that the refused create did not touch the committed text.
    EXPECT_EQ(ReadStream(), "new");

    // Readers that let each other in do not turn each other away.
    IStorage* r1 = nullptr;
    IStorage* r2 = nullptr;
    // Each reader asks to read and denies only writing, so two of them agree with each other. The
    // kRW opener below wants to write and to be alone, and fails on both counts.
    constexpr DWORD kShared = STGM_READ | STGM_SHARE_DENY_WRITE;
    ASSERT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, kShared, nullptr, 0, &r1), S_OK);
    EXPECT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, kShared, nullptr, 0, &r2), S_OK);
    EXPECT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, kRW, nullptr, 0, &other),
              STG_E_SHAREVIOLATION);
    r1->Release();
    // The second open is checked with EXPECT, which lets the test go on after a failure, so r2 may
    // still be null here.
    if (r2)
        r2->Release();
}

TEST_F(CompoundFileTest, ChangesWithoutCommitAreDroppedAndOpenElementsRevert) {
    MakeFile("old");
    IStorage* root = nullptr;
    ASSERT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, kRW, nullptr, 0, &root), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(root->OpenStream(L"S", nullptr, kRW, 0, &stream), S_OK);  // any case
    // Empties the stream and then writes seven other bytes, so a change that leaked to disk would
    // show as "changed" or as an empty text instead of "old".
    ASSERT_EQ(stream->SetSize(ULARGE_INTEGER{0}), S_OK);
    ASSERT_EQ(stream->Write("changed", 7, nullptr), S_OK);
    // The root goes first, without a commit, while the stream is still held. The stream object
    // stays alive through its own reference, but its calls now answer STG_E_REVERTED, and it still
    // has to be released.
    root->Release();
    EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_REVERTED);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
    stream->Release();
    EXPECT_EQ(ReadStream(), "old");
}

// A FIFO or a link planted at the file's name is no compound file: opening
// it fails at once instead of waiting for a writer (with the store's lock
// held), and a link is not followed.
TEST_F(CompoundFileTest, APlantedFifoOrLinkFailsAtOnce) {
    const std::string target = m_strFile + ".target";
    ksxtest::WriteFile(target, "target");
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        // Clears the name for the next kind: in the second round this removes the FIFO. In the
        // first round nothing is there, which remove reports by returning false, not by throwing.
        std::filesystem::remove(m_strFile);
        if (fifo) {
            ASSERT_EQ(mkfifo(m_strFile.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink(target, m_strFile);
        }
        // Both modes matter: opening a FIFO only for reading is what blocks until a writer
        // appears, while a read-write open through the link could change the target.
        for (DWORD mode : {kRead, kRW}) {
            IStorage* root = nullptr;
            EXPECT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, mode, nullptr, 0, &root),
                      STG_E_ACCESSDENIED);
        }
    }
    EXPECT_EQ(ksxtest::ReadFile(target), "target");
}

TEST_F(CompoundFileTest, ReplacingKeepsTheFileRights) {
    MakeFile("old");
    // A mode that a new file would not get under the usual umask of 022, so finding it after the
    // second MakeFile means it was carried over from the replaced file.
    ASSERT_EQ(chmod(m_strFile.c_str(), 0640), 0);
    MakeFile("new");
    struct stat st {};
    ASSERT_EQ(stat(m_strFile.c_str(), &st), 0);
    // The mask keeps the permission and special bits and drops the file type that st_mode also
    // holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A successful replace leaves no temporary file beside the real one.
    EXPECT_FALSE(std::filesystem::exists(m_strFile + ".new"));
}

TEST_F(CompoundFileTest, OpenAndCreateFollowTheWindowsRules) {
    IStorage* root = nullptr;
    EXPECT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, kRW, nullptr, 0, &root),
              STG_E_FILENOTFOUND);
    // The share mode is missing here, and the transacted mode is asked for in the next call. Both
    // are refused as flags, although the file does not exist either, so the flag check comes
    // before the lookup.
    EXPECT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, STGM_READWRITE, nullptr, 0, &root),
              STG_E_INVALIDFLAG);
    EXPECT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, kRW | STGM_TRANSACTED, nullptr, 0, &root),
              STG_E_INVALIDFLAG);
    // The folder "1.dat.d" does not exist, so the error names the path, not the file.
    std::wstring missingDir = m_wstrFile + L".d/x.dat";
    EXPECT_EQ(StgCreateDocfile(missingDir.c_str(), kRW, 0, &root), STG_E_PATHNOTFOUND);

    ASSERT_EQ(StgCreateDocfile(m_wstrFile.c_str(), kRW, 0, &root), S_OK);
    EXPECT_TRUE(std::filesystem::exists(m_strFile));  // on disk at once
    IStorage* again = nullptr;
    root->Release();
    // Without STGM_CREATE an existing file is not replaced, even when nobody has it open any more.
    EXPECT_EQ(StgCreateDocfile(m_wstrFile.c_str(), kRW, 0, &again), STG_E_FILEALREADYEXISTS);

    ASSERT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, kRW, nullptr, 0, &root), S_OK);
    IStorage* sub = nullptr;
    IStream* stream = nullptr;
    ASSERT_EQ(root->CreateStorage(L"KSX", kRW, 0, 0, &sub), S_OK);
    // Element names are compared without regard to case, so "ksx" collides with "KSX".
    EXPECT_EQ(root->CreateStorage(L"ksx", kRW, 0, 0, &again), STG_E_FILEALREADYEXISTS);
    // The sub-storage is still held through sub, and an element opened exclusively cannot be
    // opened a second time.
    EXPECT_EQ(root->OpenStorage(L"KSX", nullptr, kRW, nullptr, 0, &again), STG_E_ACCESSDENIED);
    // "KSX" exists, but as a storage. Asking for it as a stream counts as not found.
    EXPECT_EQ(root->OpenStream(L"KSX", nullptr, kRW, 0, &stream), STG_E_FILENOTFOUND);
    EXPECT_EQ(sub->CreateStream(L"v", STGM_READWRITE, 0, 0, &stream), STG_E_INVALIDFLAG);
    // Compound file names hold at most 31 characters plus the terminator, so 32 is the shortest
    // name that is too long.
    EXPECT_EQ(sub->CreateStream(std::wstring(32, L'n').c_str(), kRW, 0, 0, &stream),
              STG_E_INVALIDNAME);
    ASSERT_EQ(sub->CreateStream(L"v", kRW, 0, 0, &stream), S_OK);
    sub->Release();
    stream->Release();
    // The sub-storage and its stream were released without a commit of their own. The root's
    // commit is what saves them, and the read-only part below depends on finding KSX and its
    // stream "v".
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();

    // Read-only opens cannot change anything.
    ASSERT_EQ(StgOpenStorage(m_wstrFile.c_str(), nullptr, kRead, nullptr, 0, &root), S_OK);
    EXPECT_EQ(root->CreateStream(L"w", kRW, 0, 0, &stream), STG_E_ACCESSDENIED);
    // A child cannot be opened with more rights than its root has. The same call with kRead
    // succeeds next.
    EXPECT_EQ(root->OpenStorage(L"KSX", nullptr, kRW, nullptr, 0, &sub), STG_E_ACCESSDENIED);
    ASSERT_EQ(root->OpenStorage(L"KSX", nullptr, kRead, nullptr, 0, &sub), S_OK);
    ASSERT_EQ(sub->OpenStream(L"v", nullptr, kRead, 0, &stream), S_OK);
    EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{4}), STG_E_ACCESSDENIED);
    stream->Release();
    sub->Release();
    root->Release();
}

TEST_F(CompoundFileTest, StreamSeeksReadsAndWritesLikeAFile) {
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateDocfile(m_wstrFile.c_str(), kRW, 0, &root), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(root->CreateStream(L"s", kRW, 0, 0, &stream), S_OK);
    ULARGE_INTEGER pos{};
    // Position 4 lies past the end of the empty stream. The seek is allowed, and the two bytes
    // written there make the size 6: four zeros, then "ab".
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{4}, STREAM_SEEK_SET, &pos), S_OK);
    ASSERT_EQ(stream->Write("ab", 2, nullptr), S_OK);  // the gap reads as zeros
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{-3}, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 3u);
    // From position 3, going back 4 would give -1, which is refused. The position stays at 3, as
    // the next read shows by returning bytes 3 to 5: one zero and "ab".
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{-4}, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
    char buffer[8] = {};
    ULONG n = 0;
    ASSERT_EQ(stream->Read(buffer, 8, &n), S_OK);
    EXPECT_EQ(std::string(buffer, n), std::string("\0ab", 3));
    // A read at the end is no error: it gives S_OK and a count of 0, so callers must look at the
    // count.
    ASSERT_EQ(stream->Read(buffer, 8, &n), S_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(stream->Read(nullptr, 0, &n), STG_E_INVALIDPOINTER);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 6u);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_STREQ(stat.pwcsName, L"s");
    // Stat with STATFLAG_DEFAULT hands back an allocated name that the caller has to free. With
    // STATFLAG_NONAME there would be none.
    CoTaskMemFree(stat.pwcsName);
    stream->Release();
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();
    EXPECT_EQ(ReadStream(), std::string("\0\0\0\0ab", 6));
}

}  // namespace
