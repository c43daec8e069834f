// The printing sink: one line per alert with every field readable and nothing from outside
// printed raw, and a line that cannot be written is a delivery that failed.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "file_delivery_sink.h"
#include "services_test_support.h"

namespace services_test {
namespace {

using namespace services;

// The result borrows its pointers: alert, connection and route must outlive it, which a temporary
// does until the end of the full expression. The alert needs at least 24 bytes, because the flags
// are read from bytes 22 and 23.
AlertDelivery DeliveryOf(const std::string& alert, const char* connection, const char* route) {
  // Low byte first, so bytes 14 00 give 0x0014. Going through unsigned char keeps a byte of 0x80
  // or more from being sign-extended into the other half.
  WORD flags = static_cast<WORD>(static_cast<unsigned char>(alert[22]) |
                                 static_cast<unsigned char>(alert[23]) << 8);
  return {connection, reinterpret_cast<const BYTE*>(alert.data()), static_cast<DWORD>(alert.size()),
          flags, route};
}

TEST(DescribeDelivery, NamesConnectionRouteLengthFlagsHeadAndPayload) {
  // The record is 24 + 6 = 30 bytes. Its head in hex is the length word 1e00, twenty zero bytes as
  // 40 digits, then the flag word 1400.
  const std::string alert = AlertItem(0x0014, "hello!");
  EXPECT_EQ(DescribeDelivery(DeliveryOf(alert, "Pager1", "Node1::serbase")),
            "SerialBase: alert on \"Pager1\" route \"Node1::serbase\" length 30 flags 0x0014 "
            "head 1e00" +
                std::string(40, '0') + "1400 payload \"hello!\"");
}

TEST(DescribeDelivery, EscapesWhatCameFromOutside) {
  // The explicit size of 8 keeps the final NUL in the payload; a string built from the bare
  // literal would stop before it.
  const std::string alert = AlertItem(0, std::string("a\"b\\c\n\x7f\0", 8));
  const std::string line = DescribeDelivery(DeliveryOf(alert, "P\"x", "r\r\n"));
  EXPECT_NE(line.find("on \"P\\x22x\""), std::string::npos) << line;
  EXPECT_NE(line.find("route \"r\\x0d\\x0a\""), std::string::npos) << line;
  // The backslash becomes \x5c and the plain letter c follows it, hence the doubled c.
  EXPECT_NE(line.find("payload \"a\\x22b\\x5cc\\x0a\\x7f\\x00\""), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(DescribeDelivery, CutsALongPayloadAndSaysHowMuchIsLeft) {
  // Seven bytes beyond the limit, so the line must show PayloadShown characters and count the
  // other 7.
  const std::string alert = AlertItem(0, std::string(PayloadShown + 7, 'x'));
  const std::string line = DescribeDelivery(DeliveryOf(alert, "P", ""));
  EXPECT_NE(line.find("payload \"" + std::string(PayloadShown, 'x') + "\" (+7 bytes)"),
            std::string::npos)
      << line;
}

TEST(DescribeDelivery, RecordWithoutPayloadShowsAnEmptyOne) {
  const std::string line = DescribeDelivery(DeliveryOf(AlertItem(0), "P", ""));
  EXPECT_NE(line.find("route \"\" length 24 "), std::string::npos) << line;
  // The ten characters are the word payload, a space and two quotes. Comparing the end of the line
  // also proves that no count of left-over bytes follows.
  EXPECT_EQ(line.substr(line.size() - 10), "payload \"\"");
}

std::string ReadAll(FILE* stream) {
  // The stream was just written to, and C requires a repositioning or flush before it may be read.
  // Rewinding does that and starts at the first line.
  rewind(stream);
  std::string text;
  char buffer[256];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
  return text;
}

TEST(FileDeliverySink, WritesOneLinePerAlert) {
  FILE* stream = tmpfile();
  ASSERT_NE(stream, nullptr);
  FileDeliverySink sink(stream);
  const std::string first = AlertItem(1, "one");
  const std::string second = AlertItem(2, "two");
  EXPECT_TRUE(sink.Deliver(DeliveryOf(first, "P", "a")).delivered);
  EXPECT_TRUE(sink.Deliver(DeliveryOf(second, "P", "b")).delivered);
  const std::string text = ReadAll(stream);
  fclose(stream);
  EXPECT_EQ(text, DescribeDelivery(DeliveryOf(first, "P", "a")) + "\n" +
                      DescribeDelivery(DeliveryOf(second, "P", "b")) + "\n");
}

TEST(FileDeliverySink, LineThatCannotBeWrittenIsNotDelivered) {
  // A stream open for reading only: every write to it fails.
  const char name[] = "file_delivery_sink_test.readonly";
  // Opening for writing creates the file, so that opening it for reading below succeeds.
  FILE* create = fopen(name, "w");
  ASSERT_NE(create, nullptr);
  fclose(create);
  FILE* readOnly = fopen(name, "r");
  ASSERT_NE(readOnly, nullptr);
  FileDeliverySink sink(readOnly);
  const std::string alert = AlertItem(0);
  const DeliveryOutcome outcome = sink.Deliver(DeliveryOf(alert, "P", ""));
  // Closed before the removal, since Windows does not normally delete a file that is still open.
  fclose(readOnly);
  remove(name);
  EXPECT_FALSE(outcome.delivered);
  EXPECT_FALSE(outcome.note.empty());
}

}  // namespace
}  // namespace services_test
