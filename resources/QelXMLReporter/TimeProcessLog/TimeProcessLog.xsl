<?xml version="1.0" encoding="UTF-8"?>
<!--
  Turns a time process log (TimeLog/Proc lines, Flux In or Out) into one
  standalone HTML page: a summary per operation name, then the nested
  timeline. Durations are in milliseconds.
  XSLT 1.0 with exsl:node-set (xsltproc and browsers' libxslt both have it).

  Hooks for browser tests:
    #overview          #count-entries, #count-starts, #count-open (class
                       has-open when above 0), #first-time, #last-time
    #summary           table of operations, one tr.op-row per name, largest
                       total first; cells .op-name .op-count (ended runs
                       with a duration) .op-total .op-average .op-max
    #timeline          table in log order: one tr.proc-row per start (In),
                       data-depth="<Depth>"; cells .proc-name .proc-start
                       .proc-end .proc-duration; a start that nothing ends
                       has class "open" and shows "open" as its end; an end
                       that no start precedes gets a row of class "orphan".

  Pairing: a start is ended by the first later Out line of the same depth.
  The lines are ranked by depth, then log order, once; the Out that ends a
  start is then found by key lookups on the rank instead of a scan of the
  following lines (which costs the square of the log size). Only
  consecutive starts at one depth, which the writer never produces, are
  walked one by one. Nothing per line is built as a result tree fragment:
  each costs a document, which would dominate on long logs.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:exsl="http://exslt.org/common"
                exclude-result-prefixes="exsl">

  <xsl:output method="html" encoding="UTF-8" indent="no"
              doctype-system="about:legacy-compat"/>
  <xsl:strip-space elements="*"/>

  <!-- Keys are only ever built on small groups or unique values: libxslt
       builds a key group in time quadratic in its size, so a key grouping
       all lines of one depth or one name would dominate on long logs.
       Keys on the helper tables below. -->
  <xsl:key name="ord" match="tis-ord" use="@q"/>
  <xsl:key name="pair-of" match="tis-pair" use="@g"/>
  <xsl:key name="chunk" match="tis-run" use="concat(@m, '|', floor(@q div 256))"/>
  <xsl:key name="parts-by-name" match="tis-part" use="@m"/>

  <xsl:variable name="procs" select="/TimeLog/Proc"/>
  <xsl:variable name="starts" select="$procs[@Flux = 'In']"/>
  <xsl:variable name="timed" select="$procs[@Flux = 'Out'][number(@Duration) = number(@Duration)]"/>

  <!-- Global variables are evaluated on first use, possibly inside a
       template, so their local names must not clash with the templates'. -->

  <!-- The lines ordered by depth; a sort keeps log order among equal
       keys, so q, the rank in that order, makes the next line at the same
       depth rank q + 1. -->
  <xsl:variable name="ordTree">
    <xsl:for-each select="$procs">
      <xsl:sort select="@Depth"/>
      <tis-ord q="{position()}" g="{generate-id()}" d="{@Depth}" f="{@Flux}">
        <xsl:if test="@Flux = 'Out'">
          <xsl:attribute name="t"><xsl:value-of select="@Time"/></xsl:attribute>
          <xsl:attribute name="u"><xsl:value-of select="@Duration"/></xsl:attribute>
        </xsl:if>
      </tis-ord>
    </xsl:for-each>
  </xsl:variable>

  <!-- By generated id: each start with the time (t) and duration (u) of
       the Out ending it and e = that Out's rank (no e: still open); each end
       that the line before it at its depth does not start, as orphan="1". -->
  <xsl:variable name="pairTree">
    <xsl:for-each select="exsl:node-set($ordTree)/tis-ord">
      <xsl:choose>
        <xsl:when test="@f = 'In'">
          <tis-pair g="{@g}" f="In">
            <xsl:call-template name="next-out">
              <xsl:with-param name="d" select="string(@d)"/>
              <xsl:with-param name="q" select="number(@q)"/>
            </xsl:call-template>
          </tis-pair>
        </xsl:when>
        <xsl:otherwise>
          <xsl:variable name="prevLine" select="key('ord', @q - 1)"/>
          <xsl:if test="not($prevLine/@f = 'In' and string($prevLine/@d) = string(@d))">
            <tis-pair g="{@g}" orphan="1"/>
          </xsl:if>
        </xsl:otherwise>
      </xsl:choose>
    </xsl:for-each>
  </xsl:variable>
  <xsl:variable name="pairRoot" select="exsl:node-set($pairTree)"/>
  <xsl:variable name="nbOpen" select="count($pairRoot/tis-pair[@f = 'In'][not(@e)])"/>

  <!-- Context: a line of the rank table. Adds e, t and u of the first Out
       after rank q at depth d to the element being built. -->
  <xsl:template name="next-out">
    <xsl:param name="d"/>
    <xsl:param name="q"/>
    <xsl:variable name="next" select="key('ord', $q + 1)"/>
    <xsl:choose>
      <xsl:when test="not($next) or string($next/@d) != $d"/>
      <xsl:when test="$next/@f = 'Out'">
        <xsl:attribute name="e"><xsl:value-of select="$q + 1"/></xsl:attribute>
        <xsl:attribute name="t"><xsl:value-of select="$next/@t"/></xsl:attribute>
        <xsl:attribute name="u"><xsl:value-of select="$next/@u"/></xsl:attribute>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="next-out">
          <xsl:with-param name="d" select="$d"/>
          <xsl:with-param name="q" select="$q + 1"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Summary per operation name. The ended runs, sorted by name, are cut
       into parts of one name within one block of 256 ranks; each part is
       summed once, then the parts of a name are added up. -->
  <xsl:variable name="runTree">
    <xsl:for-each select="$timed">
      <xsl:sort select="@Name"/>
      <tis-run q="{position()}" m="{@Name}" u="{number(@Duration)}"/>
    </xsl:for-each>
  </xsl:variable>
  <xsl:variable name="partTree">
    <xsl:for-each select="exsl:node-set($runTree)/tis-run[@q mod 256 = 0 or @q = 1
                          or not(@m = preceding-sibling::tis-run[1]/@m)]">
      <xsl:variable name="partRuns" select="key('chunk', concat(@m, '|', floor(@q div 256)))"/>
      <tis-part m="{@m}" c="{count($partRuns)}" s="{sum($partRuns/@u)}">
        <xsl:for-each select="$partRuns">
          <xsl:sort select="@u" data-type="number" order="descending"/>
          <xsl:if test="position() = 1"><xsl:attribute name="x"><xsl:value-of select="@u"/></xsl:attribute></xsl:if>
        </xsl:for-each>
      </tis-part>
    </xsl:for-each>
  </xsl:variable>
  <xsl:variable name="partRoot" select="exsl:node-set($partTree)"/>

  <xsl:variable name="namesSorted">
    <xsl:for-each select="$procs[@Name]">
      <xsl:sort select="@Name"/>
      <v s="{@Name}"/>
    </xsl:for-each>
  </xsl:variable>

  <xsl:variable name="opTree">
    <xsl:for-each select="exsl:node-set($namesSorted)/v[not(@s = preceding-sibling::v[1]/@s)]">
      <xsl:variable name="opName" select="string(@s)"/>
      <xsl:for-each select="$partRoot">
        <xsl:variable name="opParts" select="key('parts-by-name', $opName)"/>
        <op name="{$opName}" count="{sum($opParts/@c)}" total="{sum($opParts/@s)}">
          <xsl:for-each select="$opParts">
            <xsl:sort select="@x" data-type="number" order="descending"/>
            <xsl:if test="position() = 1"><xsl:attribute name="max"><xsl:value-of select="@x"/></xsl:attribute></xsl:if>
          </xsl:for-each>
        </op>
      </xsl:for-each>
    </xsl:for-each>
  </xsl:variable>
  <xsl:variable name="opStats" select="exsl:node-set($opTree)/op"/>

  <xsl:variable name="maxDuration">
    <xsl:for-each select="$timed">
      <xsl:sort select="@Duration" data-type="number" order="descending"/>
      <xsl:if test="position() = 1"><xsl:value-of select="number(@Duration)"/></xsl:if>
    </xsl:for-each>
  </xsl:variable>

  <xsl:template name="ms">
    <xsl:param name="v"/>
    <xsl:param name="pattern" select="'#,##0'"/>
    <xsl:choose>
      <xsl:when test="string(number($v)) = 'NaN' or string($v) = ''">-</xsl:when>
      <xsl:otherwise><xsl:value-of select="format-number($v, $pattern)"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- "22-12-2026_18.30.00" reads "22-12-2026 18:30:00". -->
  <xsl:template name="time">
    <xsl:param name="t"/>
    <xsl:value-of select="translate($t, '_.', ' :')"/>
  </xsl:template>

  <!-- ================================================================ page -->
  <xsl:template match="/">
    <html>
      <head>
        <meta name="viewport" content="width=device-width, initial-scale=1"/>
        <title>Time process log</title>
        <style><xsl:call-template name="css"/></style>
      </head>
      <body>
        <div id="banner">
          <div class="banner-title">Time process log</div>
          <div class="banner-sub">Durations in milliseconds</div>
        </div>

        <div class="card" id="overview">
          <table class="facts">
            <tr><th>Entries</th><td id="count-entries"><xsl:value-of select="count($procs)"/></td></tr>
            <tr><th>Operations started</th><td id="count-starts"><xsl:value-of select="count($starts)"/></td></tr>
            <tr>
              <th>Still open</th>
              <td id="count-open">
                <xsl:if test="$nbOpen &gt; 0"><xsl:attribute name="class">has-open</xsl:attribute></xsl:if>
                <xsl:value-of select="$nbOpen"/>
              </td>
            </tr>
            <tr>
              <th>First entry</th>
              <td id="first-time">
                <xsl:call-template name="time"><xsl:with-param name="t" select="$procs[1]/@Time"/></xsl:call-template>
              </td>
            </tr>
            <tr>
              <th>Last entry</th>
              <td id="last-time">
                <xsl:call-template name="time"><xsl:with-param name="t" select="$procs[last()]/@Time"/></xsl:call-template>
              </td>
            </tr>
          </table>
        </div>

        <div class="card">
          <h2>Operations</h2>
          <table class="grid" id="summary">
            <thead><tr>
              <th>Operation</th><th class="num">Count</th><th class="num">Total (ms)</th>
              <th class="num">Average (ms)</th><th class="num">Longest (ms)</th>
            </tr></thead>
            <tbody>
              <xsl:for-each select="$opStats">
                <xsl:sort select="@total" data-type="number" order="descending"/>
                <xsl:sort select="@name"/>
                <tr class="op-row">
                  <td class="op-name text"><xsl:value-of select="@name"/></td>
                  <td class="op-count num"><xsl:value-of select="@count"/></td>
                  <td class="op-total num">
                    <xsl:choose>
                      <xsl:when test="@count &gt; 0">
                        <xsl:call-template name="ms"><xsl:with-param name="v" select="@total"/></xsl:call-template>
                      </xsl:when>
                      <xsl:otherwise>-</xsl:otherwise>
                    </xsl:choose>
                  </td>
                  <td class="op-average num">
                    <xsl:call-template name="ms">
                      <xsl:with-param name="v" select="@total div @count"/>
                      <xsl:with-param name="pattern" select="'#,##0.0'"/>
                    </xsl:call-template>
                  </td>
                  <td class="op-max num">
                    <xsl:call-template name="ms"><xsl:with-param name="v" select="@max"/></xsl:call-template>
                  </td>
                </tr>
                <xsl:text>&#10;</xsl:text>
              </xsl:for-each>
            </tbody>
          </table>
        </div>

        <div class="card">
          <h2>Timeline</h2>
          <table class="grid" id="timeline">
            <thead><tr>
              <th>Operation</th><th>Start</th><th>End</th><th class="num">Duration (ms)</th>
              <th class="bar-col"></th>
            </tr></thead>
            <tbody>
              <xsl:apply-templates select="$procs" mode="row"/>
            </tbody>
          </table>
        </div>
      </body>
    </html>
  </xsl:template>

  <xsl:template name="name-cell">
    <xsl:param name="proc"/>
    <xsl:variable name="depth" select="number($proc/@Depth)"/>
    <td class="proc-name text">
      <xsl:attribute name="style">
        <xsl:choose>
          <xsl:when test="not($depth &gt; 1)">padding-left: 0.5em</xsl:when>
          <xsl:when test="$depth &gt; 41">padding-left: 60.5em</xsl:when>
          <xsl:otherwise>padding-left: <xsl:value-of select="1.5 * $depth - 1"/>em</xsl:otherwise>
        </xsl:choose>
      </xsl:attribute>
      <xsl:value-of select="$proc/@Name"/>
    </td>
  </xsl:template>

  <xsl:template name="bar-cell">
    <xsl:param name="u"/>
    <td class="bar-col">
      <xsl:if test="number($u) &gt; 0 and number($maxDuration) &gt; 0">
        <span class="bar" style="width: {format-number(100 * number($u) div number($maxDuration), '0.#')}%"></span>
      </xsl:if>
    </td>
  </xsl:template>

  <xsl:template match="Proc" mode="row">
    <xsl:variable name="proc" select="."/>
    <xsl:variable name="g" select="generate-id()"/>
    <xsl:for-each select="$pairRoot">
      <xsl:variable name="pair" select="key('pair-of', $g)"/>
      <xsl:choose>
        <xsl:when test="$proc/@Flux = 'In'">
          <tr class="proc-row{substring(' open', 1, 5 * not($pair/@e))}" data-depth="{$proc/@Depth}">
            <xsl:call-template name="name-cell"><xsl:with-param name="proc" select="$proc"/></xsl:call-template>
            <td class="proc-start">
              <xsl:call-template name="time"><xsl:with-param name="t" select="$proc/@Time"/></xsl:call-template>
            </td>
            <xsl:choose>
              <xsl:when test="not($pair/@e)">
                <td class="proc-end">open</td>
                <td class="proc-duration num">-</td>
                <td class="bar-col"></td>
              </xsl:when>
              <xsl:otherwise>
                <td class="proc-end">
                  <xsl:call-template name="time"><xsl:with-param name="t" select="$pair/@t"/></xsl:call-template>
                </td>
                <td class="proc-duration num">
                  <xsl:call-template name="ms"><xsl:with-param name="v" select="$pair/@u"/></xsl:call-template>
                </td>
                <xsl:call-template name="bar-cell"><xsl:with-param name="u" select="$pair/@u"/></xsl:call-template>
              </xsl:otherwise>
            </xsl:choose>
          </tr>
          <xsl:text>&#10;</xsl:text>
        </xsl:when>
        <!-- An end is shown on its own only when no start owns it. -->
        <xsl:when test="$pair/@orphan">
          <tr class="proc-row orphan" data-depth="{$proc/@Depth}">
            <xsl:call-template name="name-cell"><xsl:with-param name="proc" select="$proc"/></xsl:call-template>
            <td class="proc-start">-</td>
            <td class="proc-end">
              <xsl:call-template name="time"><xsl:with-param name="t" select="$proc/@Time"/></xsl:call-template>
            </td>
            <td class="proc-duration num">
              <xsl:call-template name="ms"><xsl:with-param name="v" select="$proc/@Duration"/></xsl:call-template>
            </td>
            <xsl:call-template name="bar-cell"><xsl:with-param name="u" select="$proc/@Duration"/></xsl:call-template>
          </tr>
          <xsl:text>&#10;</xsl:text>
        </xsl:when>
      </xsl:choose>
    </xsl:for-each>
  </xsl:template>

  <xsl:template name="css">
    <xsl:text>
html { background: #fbfbf4 url("Data/Tessal_TzBackGround.jpg"); }
body { margin: 0 0 24px 0; font: 14px/1.4 "Segoe UI", "DejaVu Sans", Arial, Helvetica, sans-serif; color: #1c2430; }
#banner { background: #1d4f9a url("Data/Tessal_TzBanner.jpg") left center / cover no-repeat;
  color: #fff; padding: 14px 24px; min-height: 52px; }
.banner-title { font-size: 22px; font-weight: 600; font-style: italic; }
.banner-sub { font-size: 14px; opacity: .92; margin-top: 2px; }
.card { background: rgba(255, 255, 255, .92); border: 1px solid #d3dbe7; border-radius: 6px;
  margin: 12px 24px; padding: 10px 14px; box-shadow: 0 1px 2px rgba(0, 0, 0, .05); }
h2 { font-size: 16px; margin: 2px 0 8px 0; color: #12356e; }
.text { white-space: pre-wrap; overflow-wrap: anywhere; }
table.facts th { text-align: left; font-weight: normal; color: #4a5668; padding: 2px 18px 2px 0; }
table.facts td { font-weight: 600; }
#count-open.has-open { color: #b3141d; }
table.grid { border-collapse: collapse; width: 100%; background: #fff; }
table.grid th { text-align: left; background: #e3ebf7; color: #12356e; padding: 4px 8px; border: 1px solid #c9d6ea; }
table.grid td { padding: 3px 8px; border: 1px solid #dfe5ee; vertical-align: top; }
table.grid tbody tr:nth-child(even) td { background: #f7f9fc; }
.num, table.grid th.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.proc-start, .proc-end { white-space: nowrap; font-variant-numeric: tabular-nums; color: #3a4557; }
tr[data-depth="1"] .proc-name { font-weight: 600; }
tr.open td { background: #fff5d1 !important; }
tr.open .proc-end { color: #8a5a00; font-weight: 700; }
tr.orphan td { background: #fdeaea !important; }
th.bar-col, td.bar-col { width: 22%; }
.bar { display: block; height: 10px; margin-top: 4px; min-width: 1px; border-radius: 2px; background: #4f7fc4; }
</xsl:text>
  </xsl:template>

</xsl:stylesheet>
