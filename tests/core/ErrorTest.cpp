/*
 * Pins down how an error behaves as a handle to a shared payload: what equality means, what copies
 * share, how causes chain and what the printed trace looks like. Errors are made with the macros,
 * which record the place of the call, or directly through InternalError where a test needs
 * arguments the macros would not supply. Traces are read back from stderr and compared as exact
 * text. The expected file name, lines and build date are therefore those of this source.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/InternalError.h"

using namespace Vantrel2;

namespace {

// PrintErrorTrace writes to stderr, so the output is captured around that one call. Google Test
// allows one stderr capturer at a time, so calls to this helper must not overlap or nest.
std::string TraceOf(const Error& error) {
    testing::internal::CaptureStderr();
    error.PrintErrorTrace();
    return testing::internal::GetCapturedStderr();
}

// The macros expand in this same translation unit, so __DATE__ and __TIME__ here give the text
// stored in the errors. Moving this helper to another source would break the trace comparison.
std::string BuildDate() {
    return std::string(__DATE__) + " " + __TIME__;
}

}  // namespace

TEST(Error, DefaultErrorIsTheUninitializedPayload) {
    Error error;
    EXPECT_EQ(error.GetType(), ErrorUninitialized);
    EXPECT_TRUE(error == ErrorUninitialized);
    EXPECT_STREQ(error.GetDescription(), "This is an uninitialized error.");
    EXPECT_EQ(error.GetLine(), 0xFFFFFFFFu);
    EXPECT_EQ(error.CollectSupportInformation(), nullptr);
    // The cause of an uninitialized error is again uninitialized rather than null, so GetCause can
    // be followed without a null check. Code walking a chain has to stop on the type.
    EXPECT_TRUE(error.GetCause() == ErrorUninitialized);
    EXPECT_EQ(TraceOf(error),
              "Error Trace:\nSource: Unknown file(4294967295) Built: Unknown build date - "
              "This is an uninitialized error.\n");
}

TEST(Error, EqualityIsPayloadIdentityOrType) {
    const Error a;
    const Error b;
    EXPECT_TRUE(a == b);  // both refer to the static payload

    const Error ok1 = VT2_OK();
    const Error ok2 = VT2_OK();
    EXPECT_TRUE(ok1 == ok2);
    EXPECT_TRUE(ok1 == ErrorOk);
    EXPECT_FALSE(ok1 != ok2);

    const Error f1 = VT2_ERROR(ErrorFailed, "Same text.");
    const Error f2 = VT2_ERROR(ErrorFailed, "Same text.");
    // Type and text are the same, but each macro call made its own payload, so the two errors
    // differ. Comparing with an ErrorType looks at the type alone.
    EXPECT_TRUE(f1 != f2);
    EXPECT_TRUE(f1 == ErrorFailed);
    const Error copy(f1);
    EXPECT_TRUE(copy == f1);
    // EXPECT_EQ on two char pointers compares the addresses, which is what proves the sharing;
    // EXPECT_STREQ would also pass for a duplicate.
    EXPECT_EQ(copy.GetDescription(), f1.GetDescription());  // shared, not copied

    Error assigned;
    assigned = f2;
    EXPECT_TRUE(assigned == f2);
    EXPECT_EQ(assigned.GetType(), ErrorFailed);
    // Assigning through a reference to itself must not drop the payload before taking it again.
    Error& self = assigned;
    assigned = self;
    EXPECT_TRUE(assigned == f2);

    // A success with a message is a payload of its own.
    const Error success = VT2_ERROR(ErrorOk, "Success");
    EXPECT_TRUE(success == ErrorOk);
    EXPECT_TRUE(success != ok1);
    // Any other type in the success form keeps the uninitialized payload.
    EXPECT_TRUE(InternalError(ErrorFailed).ToError() == ErrorUninitialized);
}

TEST(Error, TraceOfAChainOfThree) {
    // Each call on one line: compilers differ on the line of a macro call that spans several.
    static const char kTimeout[] = "Timeout reading register 0x%x. Error: 0x%x.";
    const Error bottom = VT2_ERROR(ErrorTimeout, kTimeout, 0xF00u, 11u);
    // Must stay directly below the call it measures, since it subtracts one from its own line
    // number. The same holds for the two line constants that follow.
    const unsigned int bottomLine = __LINE__ - 1;
    const Error middle = VT2_ERROR_CAUSE(ErrorLowLevelFailure, bottom, "Middle %d.", 2);
    const unsigned int middleLine = __LINE__ - 1;
    // Passing an error on adds a link with a new source line but takes over the type and text of
    // its cause. That is why "Middle 2." appears twice in the expected trace.
    const Error top = VT2_ERROR_PASS(middle);
    const unsigned int topLine = __LINE__ - 1;

    EXPECT_EQ(top.GetType(), ErrorLowLevelFailure);
    EXPECT_STREQ(top.GetDescription(), "Middle 2.");
    EXPECT_TRUE(top.GetCause() == middle);
    EXPECT_TRUE(top.GetCause().GetCause() == bottom);

    // The site's base name, never the path of the tree the library was built in.
    const std::string file = "ErrorTest.cpp";
    EXPECT_STREQ(bottom.GetFilename(), "ErrorTest.cpp");
    const std::string built = BuildDate();
    EXPECT_EQ(TraceOf(top), "Error Trace:\nSource: " + file + "(" + std::to_string(topLine) +
                                ") Built: " + built + " - Middle 2.\n" + "+-> From: " + file + "(" +
                                std::to_string(middleLine) + ") Built: " + built +
                                " - Middle 2.\n" + "+-> From: " + file + "(" +
                                std::to_string(bottomLine) + ") Built: " + built +
                                " - Timeout reading register 0xf00. Error: 0xb.\n");
}

TEST(Error, ACauseOfSuccessPrintsItsLineSignedAndTheChainStopsAtUninitialized) {
    // The success payload's line prints as -1, while the uninitialized one prints the same kind of
    // placeholder as 4294967295. The three lines are the heading, the source and the one cause.
    const Error top = VT2_ERROR_CAUSE(ErrorFailed, VT2_OK(), "Top.");
    const std::string trace = TraceOf(top);
    EXPECT_NE(trace.find("+-> From: Unknown file(-1) Built: Unknown build date - Ok.\n"),
              std::string::npos);
    // The success payload has no cause, so exactly three lines are printed.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 3);

    const Error onUninitialized = VT2_ERROR_CAUSE(ErrorFailed, Error(), "Top.");
    EXPECT_EQ(TraceOf(onUninitialized).find("+->"), std::string::npos);
}

TEST(Error, TextsAreCutAt511AndNeverReusedAsFormats) {
    const std::string longText(600, 'x');
    const Error cut = VT2_ERROR(ErrorFailed, "%s", longText.c_str());
    // Of the 600 characters the first 511 survive.
    EXPECT_EQ(std::string(cut.GetDescription()), longText.substr(0, 511));

    const Error percent = VT2_ERROR(ErrorFailed, "%s", "100% of %s and %n");
    // The stored text holds % sequences. Passing it on must copy it as plain text, because
    // formatting it again would read arguments that were never given.
    const Error passed = VT2_ERROR_PASS(percent);
    EXPECT_STREQ(passed.GetDescription(), "100% of %s and %n");
    EXPECT_EQ(passed.GetType(), ErrorFailed);

    // A null file name or description is replaced by a fixed text, so the getters still return a
    // usable string. Date and time are joined with one space.
    const Error unnamed =
        InternalError(7, nullptr, "Jan  1 2026", "00:00:00", ErrorFailed, "Kept.").ToError();
    EXPECT_STREQ(unnamed.GetFilename(), "<< No filename given. >>");
    EXPECT_STREQ(unnamed.GetDescription(), "Kept.");
    EXPECT_STREQ(unnamed.GetBuildDate(), "Jan  1 2026 00:00:00");
    const Error undescribed = InternalError(7, "f.cpp", "d", "t", ErrorFailed, nullptr).ToError();
    EXPECT_STREQ(undescribed.GetDescription(), "<< No description given. >>");
}

TEST(Error, CopiesOnManyThreadsShareOnePayload) {
    const Error shared = VT2_ERROR(ErrorFailed, "Shared.");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10000; ++i) {
                Error copy(shared);
                // Starts on the static uninitialized payload and then switches to the shared one,
                // so the threads contend for both payloads.
                Error assigned;
                assigned = copy;
                // A failed ASSERT leaves only this lambda, so the other threads run on and are
                // still joined.
                ASSERT_TRUE(assigned == shared);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_STREQ(shared.GetDescription(), "Shared.");
}
