// The about page, the OEM information form, the message console with saving
// and clearing the server's message log, and the online help page.
#include "libqvcore/web/KVX_SizeWebSrvTools.h"

#include <cinttypes>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Unicode.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVP_BuildRevision.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"

namespace {

#ifdef NDEBUG
constexpr const char* kBuildType = "Release";
#else
constexpr const char* kBuildType = "Debug";
#endif

// The OEM texts: POST field, label, accessors of the product configuration.
struct OemField {
  // Both the name of the input on the form and the key SetOemInfo looks up among the posted
  // values, so the two sides cannot drift apart.
  const char* field;
  // Goes into the page unescaped and must end in one colon: the message about a text that is too
  // long cuts the last character, so "Help Folder:" is named there as "Help Folder".
  const char* label;
  const char* (KVP_Config::*get)() const;
  void (KVP_Config::*set)(const char*);
};

// A new row is all a further text needs here: the form, the length check and the store step all
// loop over this table. Its order is the order of the inputs and of the checks, so with two texts
// too long the upper one is named.
const OemField kOemFields[] = {
    {"oem_vendor_name", "OEM Vendor Name:", &KVP_Config::GetOemVendorName, &KVP_Config::SetOemVendorName},
    {"oem_vendor_url", "OEM Vendor URL:", &KVP_Config::GetOemVendorUrl, &KVP_Config::SetOemVendorUrl},
    {"oem_product_name", "OEM Product Name:", &KVP_Config::GetOemProductName, &KVP_Config::SetOemProductName},
    {"oem_product_url", "OEM Product URL:", &KVP_Config::GetOemProductUrl, &KVP_Config::SetOemProductUrl},
    // Where the help page's links lead: "http://<server>[/<folder>]/<page>".
    {"help_server_name", "Help Web Server:", &KVP_Config::GetWebServerName, &KVP_Config::SetWebServerName},
    {"help_directory", "Help Folder:", &KVP_Config::GetWebDirectory, &KVP_Config::SetWebDirectory},
};

// Bytes of an OEM text, as the product configuration keeps it. The fields
// keep no length of their own; the server refuses a longer text by name.
constexpr size_t kOemBytes = KVX_NAME_SIZE - 1;

// Help topics in their two columns; "-" ends the first.
struct HelpTopic {
  // ShowHelp tests just the first character for the column break, so the title of a topic must not
  // begin with "-". Titles are written into the page unescaped.
  const char* title;
  const char* page;
};

const HelpTopic kHelpTopics[] = {
    {"Quorvella Server Overview", "server_overview.html"},
    {"Managing Analysis Commands", "server_commands.html"},
    {"Disk Space Analysis Reports", "server_reports.html"},
    {"Periodic Disk Analysis Jobs", "server_periodic_jobs.html"},
    {"-", ""},
    {"Actions and E-Mail Notifications", "server_actions.html"},
    {"Configuring Quorvella Server", "server_configuration.html"},
    {"Updating Quorvella Server", "server_update.html"},
};

// A message of the log as the console shows it.
struct ConsoleRow {
  uint32_t level;
  std::string date;
  std::string time;
  std::string text;
};

// The comparison is case-sensitive and looks at the scheme alone. An empty text, another scheme or
// one in capitals is no web address, and LinkOrText then writes plain text. This keeps a
// configured text with a script scheme from becoming a link.
bool IsWebAddress(const char* url) { return strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0; }

// text as a link to url when url is a web address, else as plain text.
std::string LinkOrText(const std::string& url, const std::string& text) {
  // Here url is dropped and text alone is shown. ShowAbout passes the product page as both
  // arguments, so its address stays readable even when it cannot be a link.
  if (!IsWebAddress(url.c_str())) return KVX_HtmlText(text.c_str());
  return "<a class='nf' href='" + KVX_HtmlAttr(url.c_str()) + "'>" + KVX_HtmlText(text.c_str()) + "</a>";
}

const char* LevelIcon(uint32_t level) {
  switch (level) {
    case KVX_LEVEL_INFO:
      return "resources/ready_16px.png";
    case KVX_LEVEL_WARNING:
      return "resources/warning_16px.png";
    case KVX_LEVEL_ERROR:
      return "resources/error_16px.png";
    default:
      return "resources/idle_16px.png";
  }
}

std::string MessageLogName(KVX_SizeWebSrv& web) {
  return std::string(web.GetConfig()->GetReportFilePrefix()) + "_message_log.txt";
}

}  // namespace

// ---- about and OEM information

int KVX_SizeWebSrvTools::ShowAbout(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  const std::string sid = m_web.SessionParam(webData);
  std::string product, vendorName, vendorUrl, productPage;
  {
    // SetOemInfo assigns the whole configuration under this same lock, so the texts are copied to
    // strings here and the page is built from the copies. The four texts belong to one state of
    // the configuration, and the lock is not held while the page is written.
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    KVP_Config* config = m_web.GetConfig();
    product = config->GetProductName();
    vendorName = config->GetOemVendorName();
    vendorUrl = config->GetOemVendorUrl();
    productPage = config->GetProductPageUrl();
  }
  uint64_t resident = 0;
  uint64_t peak = 0;
  KVX_GetMemoryUsage(&resident, &peak);
  char memory[64] = "NA";
  // A resident size left at 0 counts as unknown, and the row keeps the "NA" that memory starts
  // with.
  if (resident != 0) KVX_FormatSize(resident, memory, sizeof(memory));

  page->AddCssFile("resources/tools.css", "all");
  if (!page->OpenPage("About")) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<table class='about' style='margin-top: 100px;'><tr><th>About %s</th></tr><tr><td>"
                  "<table class='about_data'>",
                  KVX_HtmlText(product.c_str()).c_str());
  page->AddString("<tr class='fr'><td>Product:</td><td>%s v%s</td></tr>", KVX_HtmlText(product.c_str()).c_str(),
                  KVP_VersionAndBuild().c_str());
  // One row of two kinds: with an OEM vendor name it shows the vendor, linked when the vendor URL
  // is a web address; without one it shows the product page, or "NA" when that is empty as well.
  if (!vendorName.empty())
    page->AddString("<tr><td>Vendor:</td><td>%s</td></tr>", LinkOrText(vendorUrl, vendorName).c_str());
  else
    page->AddString("<tr><td>Web Site:</td><td>%s</td></tr>",
                    productPage.empty() ? "NA" : LinkOrText(productPage, productPage).c_str());
  // The compiler fills these in when it compiles this source, so after a partial rebuild that
  // leaves it alone they still show the earlier time.
  page->AddString("<tr><td>Build Date:</td><td>%s %s</td></tr>", __DATE__, __TIME__);
  page->AddString("<tr><td>Build OS:</td><td>%s (%s)</td></tr>", "Linux (64-Bit)", kBuildType);
  page->AddString("<tr class='lr'><td>Memory Usage:</td><td>%s</td></tr>", memory);
  page->AddString("</table></td></tr></table>");
  page->AddString("<div class='toolbar'>"
                  "<input type='button' value='Set OEM Info' data-go='set_oem_info?sid=%s'>"
                  "<input type='button' value='Close' data-back></div>",
                  sid.c_str());
  m_web.AddPageFooter(webData);
  return 1;
}

int KVX_SizeWebSrvTools::SetOemInfo(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  const std::string sid = m_web.SessionParam(webData);
  std::mutex* state = m_web.GetCtrl()->GetStateLock();
  constexpr size_t kCount = sizeof(kOemFields) / sizeof(kOemFields[0]);
  // A GET shows the form and a POST stores it; another method returns 1 further down with nothing
  // written or changed.
  if (request->GetMethod() == KVX_HTTP_GET) {
    std::string values[kCount];
    {
      std::lock_guard<std::mutex> hold(*state);
      for (size_t i = 0; i < kCount; ++i) {
        const OemField& oem = kOemFields[i];
        values[i] = (m_web.GetConfig()->*oem.get)();
      }
    }
    const std::string token = m_web.PostToken(webData);
    page->AddCssFile("resources/tools.css", "all");
    if (!page->OpenPage("Set OEM Info")) return 0;
    m_web.AddPageHeader(webData);
    page->AddString("<form method='POST' action='set_oem_info?sid=%s'>", sid.c_str());
    page->AddString("<input type=hidden id='token' name='token' value='%s'>", token.c_str());
    page->AddString("<table class='dialog' style='margin-top: 100px;'><tr><th>Set OEM Info</th></tr><tr><td>"
                    "<table class='dialog_data'>");
    // The values were typed by users, so they are escaped for the quoted attribute: a quote in a
    // vendor name would otherwise end the input's value early.
    for (size_t i = 0; i < kCount; ++i)
      page->AddString("<tr><td>%s</td><td><input type='text' class='entry' name='%s' value='%s'></td></tr>",
                      kOemFields[i].label, kOemFields[i].field, KVX_HtmlAttr(values[i].c_str()).c_str());
    page->AddString("</table></td></tr></table>");
    page->AddString("<div class='toolbar'><input type=submit value='Save'>"
                    "<input type='button' value='Cancel' data-back></div></form>");
    m_web.AddPageFooter(webData);
    return 1;
  }
  if (request->GetMethod() != KVX_HTTP_POST) return 1;
  // Comes before any posted text is looked at, so a request that fails here changes nothing.
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  // Every posted text is checked before any is stored.
  std::string values[kCount];
  // Keeps a field that was not posted apart from one posted as an empty text: the first leaves the
  // stored text as it is, the second sets it to empty.
  bool posted[kCount] = {};
  for (size_t i = 0; i < kCount; ++i) {
    std::vector<std::string> field;
    if (!request->GetPostValues(kOemFields[i].field, &field) || field.empty()) continue;
    // A text of exactly kOemBytes passes; one byte more refuses the whole form. The size is in
    // bytes, so a letter that takes two bytes in UTF-8 counts twice.
    if (field.front().size() > kOemBytes) {
      // Named by its label, without the colon.
      const std::string name(kOemFields[i].label, strlen(kOemFields[i].label) - 1);
      m_web.AddErrorMessage(page, 200, 1, "%s", KVX_HtmlText(KVX_TooLongText(name.c_str(), kOemBytes, "bytes").c_str()).c_str());
      return 1;
    }
    values[i] = field.front();
    posted[i] = true;
  }
  {
    // Held from the copy to the assignment. Were it released in between, two saves could start
    // from the same configuration and the later one would undo the texts of the earlier.
    std::lock_guard<std::mutex> hold(*state);
    // Made on a copy and saved before it is used: a configuration that
    // cannot be saved leaves the one in use as it was.
    KVP_Config changed(*m_web.GetConfig());
    for (size_t i = 0; i < kCount; ++i) {
      if (!posted[i]) continue;
      // Through a named element: the bounds check of the sanitizer build
      // misreads an index inside a member-pointer call.
      const OemField& oem = kOemFields[i];
      (changed.*oem.set)(values[i].c_str());
    }
    uint32_t error = 0;
    if (!changed.SaveConfig(&error)) {
      m_web.AddErrorMessage(page, 200, 1, "Cannot save product configuration file.");
      return 1;
    }
    *m_web.GetConfig() = changed;
  }
  // The redirect turns the POST into a GET of the about page, so a reload there does not post the
  // form again.
  page->RedirectTo("about?sid=%s", sid.c_str());
  return 1;
}

// ---- message console

int KVX_SizeWebSrvTools::ShowMessageConsole(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  const std::string sid = m_web.SessionParam(webData);
  const std::string token = m_web.PostToken(webData);
  std::vector<ConsoleRow> rows;
  KVX_DebugLog* log = m_web.GetCtrl()->GetDebugLog();
  // Locked by hand, without a guard, so no return may be added before Unlock. The loop just copies
  // the texts, and the page is built from the copies afterwards.
  log->Lock();
  // Newest first.
  for (auto* item = log->GetMessageList()->GetTail(); item != nullptr; item = item->GetPrev()) {
    // An entry without a payload is skipped, so there can be fewer rows than list entries; the row
    // classes below go by rows.size().
    const tagKVX_ERROR_DESCR* message = item->GetPayload();
    if (message != nullptr) rows.push_back({message->level, message->date, message->time, message->text});
  }
  log->Unlock();

  page->AddCssFile("resources/tools.css", "all");
  if (!page->OpenPage("Message Console")) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption'>%s Message Console</div>",
                  KVX_HtmlText(m_web.GetConfig()->GetProductName()).c_str());
  page->AddString("<table class='messages_header'><tr><th style='padding: 0px;' width=28></th>"
                  "<th width='100'>Date</th><th width='80'>Time</th><th>Message</th></tr></table>");
  std::string html = "<div class='messages'><table class='messages'>";
  for (size_t index = 0; index < rows.size(); ++index) {
    const ConsoleRow& row = rows[index];
    // The header is a table of its own, so the first row repeats its widths of 28, 100 and 80 to
    // keep the columns in line; the message column takes the rest.
    const bool first = index == 0;
    html.append("<tr class='").append(KVX_WebRowClass(index, rows.size(), "mr")).append("'>");
    html.append("<td style='text-align: center;'").append(first ? " width=28" : "").append("><img align=top src='");
    html.append(LevelIcon(row.level)).append("'></td>");
    html.append("<td").append(first ? " width=100" : "").append(">").append(KVX_HtmlText(row.date.c_str()));
    html.append("</td><td").append(first ? " width=80" : "").append(">").append(KVX_HtmlText(row.time.c_str()));
    // A log line holds its names as visible escapes already.
    html.append("</td><td>").append(KVX_HtmlReaderText(row.text.c_str())).append("</td></tr>");
  }
  html.append("</table></div>");
  // Log texts can hold a percent sign, so the finished table goes out through AddText and is not
  // used as the format of AddString.
  page->AddText(html.c_str());
  // Saving and clearing act on a plain link: it carries the form token.
  page->AddString("<div class='toolbar'>"
                  "<input type='button' value='Save' data-go="
                  "'save_message_log?sid=%s&token=%s'>"
                  "<input type='button' value='Clear' data-go="
                  "'clear_message_log?sid=%s&token=%s'>"
                  "<input type='button' value='Close' data-go='status?sid=%s'></div>",
                  sid.c_str(), token.c_str(), sid.c_str(), token.c_str(), sid.c_str());
  m_web.AddPageFooter(webData);
  return 1;
}

int KVX_SizeWebSrvTools::SaveMessageLog(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  if (!m_web.VerifyPostToken(webData, nullptr, 1)) return 1;
  const std::string name = MessageLogName(m_web);
  // The log goes where only logged-in sessions can fetch it.
  KVX_DebugLog* log = m_web.GetCtrl()->GetDebugLog();
  std::string why;
  // SaveDownload hands a path to the callback, which has the log write its text there. A failure
  // may leave a reason in why; the message then includes it, and is a general one otherwise.
  if (!m_web.SaveDownload(name.c_str(), [log](const char* path) { return log->SaveTextReport(path); }, &why)) {
    if (why.empty())
      m_web.AddErrorMessage(page, 200, 1, "Cannot save message log file.");
    else
      m_web.AddErrorMessage(page, 200, 1, "Cannot save message log file: %s", KVX_HtmlText(why.c_str()).c_str());
    return 1;
  }
  const std::string back = "message_console?sid=" + m_web.SessionParam(webData);
  const std::string link = "resources/" + name;
  m_web.AddMessage(page, 200, "info_message", back.c_str(), "Download the message log file: <a href='%s'>%s</a>",
                   KVX_HtmlAttr(link.c_str()).c_str(), KVX_HtmlText(name.c_str()).c_str());
  return 1;
}

int KVX_SizeWebSrvTools::ClearMessageLog(tagKVX_HTTP_WEB_DATA* webData) {
  if (!m_web.VerifyPostToken(webData, nullptr, 1)) return 1;
  // Comes before the report below: the other way round, the clearing would wipe out its own trace
  // in the log.
  m_web.GetCtrl()->GetDebugLog()->Clear();
  // Through the server's message routing: the first message of the new log.
  KVX_GetReportFunction("KVX_SizeWebSrvTools", __LINE__)(KVX_LEVEL_INFO, "Clear server message log");
  // Leads away from the clearing link, so a reload of the page then shown repeats the status page
  // and not the clearing.
  webData->response->page.RedirectTo("status?sid=%s", m_web.SessionParam(webData).c_str());
  return 1;
}

// ---- help

int KVX_SizeWebSrvTools::ShowHelp(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  std::string product, base;
  {
    // Server and folder are read under one hold of the lock, so base cannot join a new server to
    // an old folder.
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    KVP_Config* config = m_web.GetConfig();
    product = config->GetProductName();
    // Without a web server for them the links would lead nowhere
    // ("http:///..."): the topics are listed without links.
    if (config->GetWebServerName()[0] != 0) {
      // An empty base is the sign used below for a page without links. Server "helphost" and
      // folder "qv" make base end in "helphost/qv", and a topic then adds "/server_reports.html";
      // with no folder, the page name follows the server directly.
      base = std::string("http://") + config->GetWebServerName();
      if (config->GetWebDirectory()[0] != 0) base.append("/").append(config->GetWebDirectory());
    }
  }
  page->AddCssFile("resources/tools.css", "all");
  if (!page->OpenPage("Online Help")) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div class='caption' style='margin-top: 100px;'>%s Server Online Help</div>",
                  KVX_HtmlText(product.c_str()).c_str());
  std::string html = "<table class='help'><tr><td><ul class='help'>";
  for (const HelpTopic& topic : kHelpTopics) {
    if (topic.title[0] == '-') {
      html.append("</ul></td><td><ul class='help'>");
      continue;
    }
    html.append("<li><img align=top src='resources/bullet_16px.png'>");
    if (base.empty()) {
      html.append(topic.title).append("</li>");
      continue;
    }
    // Server and folder are texts a user entered, so the whole link is escaped for the attribute,
    // while the titles are constants of this source.
    const std::string link = base + "/" + topic.page;
    html.append("<a href='").append(KVX_HtmlAttr(link.c_str()));
    html.append("' target=\"_blank\">").append(topic.title).append("</a></li>");
  }
  html.append("</ul></td></tr></table>");
  page->AddText(html.c_str());
  if (base.empty())
    page->AddString("<div class='help_setup'>The web server of the help pages is not set: enter it as "
                    "\"Help Web Server\" (and its folder as \"Help Folder\") under Settings, About, "
                    "<a href='set_oem_info?sid=%s'>Set OEM Info</a>.</div>",
                    m_web.SessionParam(webData).c_str());
  // What is there whether or not online pages are set up.
  page->AddText("<div class='help_local'>This server's own documentation is on its machine: the manual pages "
                "<code>man qvserver</code>, <code>man quorvella</code> and <code>man qvconsole</code>, and the "
                "<code>docs/</code> folder of its source, where <code>docs/web.md</code> describes these pages, "
                "<code>docs/running.md</code> the server and the tool, <code>docs/logins.md</code> accounts and "
                "logins and <code>docs/client.md</code> the client.</div>");
  page->AddString("<div class='toolbar'><input type='button' value='Close' data-back></div>");
  m_web.AddPageFooter(webData);
  return 1;
}
