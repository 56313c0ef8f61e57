// The text of the managers' and packets' reports, appended to a report packet.
#pragma once

class packet;

// Formats one piece of a report (at most 511 characters) with the stack's own directives and
// appends it to the packet.
void put_report_text(packet* out, const char* format, ...);
