#include "usage_formatter.h"

#include <sstream>

namespace command_line {

namespace {

// Wide enough for "--payload-file PATH" and its indent, so most descriptions start on the same
// line as their option.
const size_t OptionColumn = 24;

}  // namespace

UsageFormatter::UsageFormatter(std::string usage) : usage_(std::move(usage)) {
  column_width(OptionColumn);
}

std::string UsageFormatter::make_help(const CLI::App* app, std::string,
                                      CLI::AppFormatMode mode) const {
  std::string text = usage_ + "\n";
  if (!app->get_description().empty()) text += "\n" + app->get_description() + "\n";
  text += make_positionals(app);
  text += make_groups(app, mode);
  text += make_subcommands(app, mode);
  const std::string footer = app->get_footer();
  if (!footer.empty()) text += "\n" + footer + "\n";
  return text;
}

std::string UsageFormatter::make_subcommand(const CLI::App* sub) const {
  const std::string& description = sub->get_description();
  std::ostringstream out;
  CLI::detail::format_help(out, sub->get_name(), description.substr(0, description.find('\n')),
                           get_column_width());
  return out.str();
}

}  // namespace command_line
