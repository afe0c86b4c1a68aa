// The frame of every rendered page: head with the style, the script and
// the page's data at the end of the body.
#include "ReportRendererInternal.h"

namespace tis_render {

void AppendPageHead(std::string& out, std::string_view title, std::string_view bodyClass) {
  out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         // Nothing but this page and the files beside it: no network, ever.
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self' file:; "
         "style-src 'unsafe-inline'; script-src 'self' file: 'unsafe-inline'\">"
         "<title>";
  AppendHtml(out, title);
  out += "</title>\n<style>\n";
  out += kPageStyle;
  out += "</style></head>\n<body class=\"";
  out += bodyClass;
  out += "\">\n<noscript><div class=\"card page-problem\">The summary and the first notifications below are "
         "complete; the tables, the search and the timeline need JavaScript.</div></noscript>\n";
}

void AppendPageEnd(std::string& out, std::string_view data) {
  out += "<script>\n";
  out += kPageScript;
  out += "</script>\n<script>\n";
  out += data;
  out += "</script>\n</body></html>\n";
}

}  // namespace tis_render
