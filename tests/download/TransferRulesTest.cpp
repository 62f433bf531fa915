#include "TransferRules.h"

#include <gtest/gtest.h>

namespace rvdl {
namespace {

TEST(DownloadClassifyNetworkError, NamesTheCausesThatTheUserCanActOn) {
    const std::pair<uint32_t, Failure> cases[] = {
        {12029, Failure::CannotConnect},  {12007, Failure::HostNotFound},
        {12002, Failure::Timeout},        {12030, Failure::ConnectionLost},
        {12031, Failure::ConnectionLost}, {12152, Failure::ConnectionLost},
        {12005, Failure::Address},        {12006, Failure::Address},
        {12045, Failure::Secure},         {12157, Failure::Secure},
        {12175, Failure::Other},          {5, Failure::Other},
    };
    for (const auto& [code, failure] : cases) EXPECT_EQ(ClassifyNetworkError(code), failure) << code;
}

TEST(DownloadShouldResume, OnlyBrokenTransfersAndOnlyThreeTimes) {
    EXPECT_TRUE(ShouldResume(Failure::ConnectionLost, 0));
    EXPECT_TRUE(ShouldResume(Failure::Incomplete, 2));
    EXPECT_FALSE(ShouldResume(Failure::Incomplete, 3));
    EXPECT_FALSE(ShouldResume(Failure::Status, 0));
    EXPECT_FALSE(ShouldResume(Failure::CannotConnect, 0));
    EXPECT_FALSE(ShouldResume(Failure::Timeout, 0));
    EXPECT_FALSE(ShouldResume(Failure::None, 0));
}

TEST(DownloadParseContentRange, ReadsFirstLastAndTotal) {
    const auto range = ParseContentRange(L"bytes 100-199/1000");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 100u);
    EXPECT_EQ(range->last, 199u);
    EXPECT_EQ(range->total, 1000u);
    const auto open = ParseContentRange(L" bytes 5-9/* ");
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->total);
    EXPECT_EQ(ParseContentRange(L"bytes 0-4294967296/4294967297")->total, 4294967297u);
}

TEST(DownloadParseContentRange, RefusesWhatDoesNotAddUp) {
    for (const wchar_t* bad :
         {L"", L"bytes", L"bytes */1000", L"items 0-1/2", L"bytes 10-5/100", L"bytes 0-99/99",
          L"bytes 0-99/abc", L"bytes -5/10", L"bytes 1-2", L"bytes 1/2-3",
          L"bytes 99999999999999999999-1/2"}) {
        EXPECT_FALSE(ParseContentRange(bad)) << bad;
    }
}

TEST(DownloadParseLength, TakesDigitsOnly) {
    EXPECT_EQ(ParseLength(L"0"), 0u);
    EXPECT_EQ(ParseLength(L" 5000000000 "), 5000000000u);
    EXPECT_FALSE(ParseLength(L""));
    EXPECT_FALSE(ParseLength(L"-1"));
    EXPECT_FALSE(ParseLength(L"12abc"));
}

TEST(DownloadRangeHeader, AsksForTheRestOnlyWhenSomethingArrived) {
    EXPECT_EQ(RangeHeader(0), L"");
    EXPECT_EQ(RangeHeader(123456789012), L"Range: bytes=123456789012-\r\n");
}

TEST(DownloadJudgeResponse, RefusesEveryStatusOutside200To299) {
    for (int status : {0, 101, 199, 300, 304, 404, 416, 500}) {
        const ResponseVerdict verdict = JudgeResponse(0, status, 10, std::nullopt);
        EXPECT_EQ(verdict.start, BodyStart::Refuse) << status;
        EXPECT_EQ(verdict.failure, Failure::Status) << status;
    }
}

TEST(DownloadJudgeResponse, TakesAFirstAnswerAsTheWholeFile) {
    const ResponseVerdict plain = JudgeResponse(0, 200, 1000, std::nullopt);
    EXPECT_EQ(plain.start, BodyStart::Append);
    EXPECT_EQ(plain.total, 1000u);
    EXPECT_FALSE(JudgeResponse(0, 200, std::nullopt, std::nullopt).total);
    EXPECT_EQ(JudgeResponse(0, 204, 0, std::nullopt).total, 0u);
}

TEST(DownloadJudgeResponse, AppendsAPartThatStartsWhereAsked) {
    const ResponseVerdict part =
        JudgeResponse(500, 206, 500, ContentRange{500, 999, std::optional<uint64_t>(1000)});
    EXPECT_EQ(part.start, BodyStart::Append);
    EXPECT_EQ(part.total, 1000u);
    const ResponseVerdict unsized = JudgeResponse(500, 206, 300, ContentRange{500, 799, {}});
    EXPECT_EQ(unsized.total, 800u);
}

TEST(DownloadJudgeResponse, StartsOverWhenTheServerIgnoresTheRange) {
    const ResponseVerdict whole = JudgeResponse(500, 200, 1000, std::nullopt);
    EXPECT_EQ(whole.start, BodyStart::FromZero);
    EXPECT_EQ(whole.total, 1000u);
}

TEST(DownloadJudgeResponse, RefusesAPartFromElsewhere) {
    EXPECT_EQ(JudgeResponse(500, 206, 100, ContentRange{400, 499, 1000}).start, BodyStart::Refuse);
    EXPECT_EQ(JudgeResponse(500, 206, 500, std::nullopt).failure, Failure::Incomplete);
}

TEST(DownloadJudgeBodyEnd, IsIncompleteOnlyShortOfAKnownTotal) {
    EXPECT_EQ(JudgeBodyEnd(10, 10), Failure::None);
    EXPECT_EQ(JudgeBodyEnd(9, 10), Failure::Incomplete);
    EXPECT_EQ(JudgeBodyEnd(0, std::nullopt), Failure::None);
}

TEST(DownloadNextReadSize, GrowsWhileReadsComeBackFullAtOnce) {
    constexpr uint32_t kMax = 256 * 1024;
    EXPECT_EQ(NextReadSize(8192, 8192, 0, kMax), 16384u);
    EXPECT_EQ(NextReadSize(1000, 1000, kQuickReadMs - 1, kMax), 2000u);
    EXPECT_EQ(NextReadSize(kMax / 2, kMax / 2, 0, kMax), kMax);
    EXPECT_EQ(NextReadSize(kMax, kMax, 0, kMax), kMax);
    EXPECT_EQ(NextReadSize(kMax - 1, kMax - 1, 0, kMax), kMax);
}

TEST(DownloadNextReadSize, FallsBackToWhatHasArrivedOnceAReadWaits) {
    constexpr uint32_t kMax = 256 * 1024;
    EXPECT_EQ(NextReadSize(kMax, kMax, kQuickReadMs, kMax), 0u);
    EXPECT_EQ(NextReadSize(16384, 100, 0, kMax), 0u);  // the body ended short of it
    EXPECT_EQ(NextReadSize(16384, 0, 0, kMax), 0u);
}

TEST(DownloadHostOfUrl, ShowsHostAndPortOnly) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"https://downloads.brisolt.example/tarvik.exe", L"downloads.brisolt.example"},
        {L"http://127.0.0.1:47861/file/1", L"127.0.0.1:47861"},
        {L"http://user:secret@host.example?x=1", L"host.example"},
        {L"host.example/a", L"host.example"},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(HostOfUrl(url), host);
}

TEST(DownloadDescribeFailure, SaysWhatWentWrongInPlainWords) {
    const Texts texts;
    const std::wstring url = L"http://dl.example:8080/tarvik.exe";
    FailureDetails details;
    details.failure = Failure::Status;
    details.status = 404;
    details.statusText = L"Not Found";
    EXPECT_EQ(DescribeFailure(texts, details, url),
              L"The file was not found on the server (404 Not Found).");
    details.status = 500;
    details.statusText = L"";
    EXPECT_EQ(DescribeFailure(texts, details, url), L"The server answered with an error: 500.");

    details = FailureDetails{};
    details.failure = Failure::CannotConnect;
    EXPECT_EQ(DescribeFailure(texts, details, url),
              L"dl.example:8080 cannot be reached. Check your Internet connection and try again.");
    details.failure = Failure::Timeout;
    EXPECT_EQ(DescribeFailure(texts, details, url), L"dl.example:8080 has sent no data for 30 seconds.");
    details.failure = Failure::Incomplete;
    details.done = 2048;
    details.total = 4096;
    EXPECT_EQ(DescribeFailure(texts, details, url),
              L"The connection to dl.example:8080 was lost after 2.00 KB of 4.00 KB.");
    details.failure = Failure::Write;
    details.errorText = L"The disk is full.";
    EXPECT_EQ(DescribeFailure(texts, details, url), L"The file could not be saved: The disk is full.");
    details.failure = Failure::Address;
    EXPECT_EQ(DescribeFailure(texts, details, url),
              L"The download address is not valid: http://dl.example:8080/tarvik.exe");
}

TEST(DownloadDescribeFailure, HasATextForEveryKindOfFailure) {
    const Texts texts;
    for (Failure kind : {Failure::Status, Failure::CannotConnect, Failure::HostNotFound,
                         Failure::ConnectionLost, Failure::Incomplete, Failure::Timeout,
                         Failure::Secure, Failure::Address, Failure::Write, Failure::Other}) {
        FailureDetails details;
        details.failure = kind;
        const std::wstring text = DescribeFailure(texts, details, L"http://h/f");
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find(L'{'), std::wstring::npos) << text;
    }
}

}  // namespace
}  // namespace rvdl
