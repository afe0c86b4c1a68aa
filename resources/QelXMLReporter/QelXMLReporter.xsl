<?xml version="1.0" encoding="UTF-8"?>
<!--
  Turns an XML execution report into one standalone HTML page.
  XSLT 1.0; runs with xsltproc and with a browser's own XSLT processor.
  The page needs nothing from the network; its script and styles are inline.
  Images are read from the folder "Data" beside the page (icon of the global
  return code, banner, background); the page stays readable without them.

  Hooks for browser tests (stable ids and classes):
    #summary            summary table
      #execution-name   name of the execution
      #rc-label         text of the global return code metric
      #rc-value         the global return code, trimmed ("-" when none);
                        class rc-ok (0 or less), rc-bad (above 0) or rc-none
      #rc-icon          icon of the global return code (img, src "Data/<file>",
                        written in URL form by the HTML serializer)
      #count-fatal #count-error #count-warning
                        numbers of notifications of type 32, 16 and 8
      #count-objects    number of objects
      #start-date #end-date
    #toolbar            the three buttons; hidden when script is off
      #expand-all #collapse-all
      #problems-only    toggles class "problems-only" on body, which hides
                        every .section and the notifications of other types;
                        aria-pressed tells its state
    #notifications      every notification of the report, fatal first, then
                        errors, warnings, others (document order within a type)
      .notif            one notification; also .notif-fatal, .notif-error,
                        .notif-warning or .notif-other; data-type="<type>"
        .notif-id .notif-text .notif-where
        .notif-info > li.info-line   one additional-information line,
                        with .info-name, .info-text (the line), .info-key
      .no-problem       shown instead when there is no notification
    .section            #sec-metrics #sec-options #sec-envvars
                        #sec-providers #sec-objects
      .section-toggle   header; click (or Enter) opens and closes the body;
                        aria-expanded tells its state
      .section-body     content; class "collapsed" while closed. Options,
                        environment variables and objects start collapsed.
    rows                tr.metric-row (data-name="<metric name>")
                        tr.option-row, tr.envvar-row, tr.credential-row: name
                        cell with .opt-name (+ .opt-key when the key differs),
                        then the value; envvar rows end with span.tag, also
                        .tag-Public .tag-Limited .tag-Restricted .tag-InternalTz
                        or .tag-other
                        div.provider (data-repository In/Out) with
                        .provider-kind, .provider-name and its credential rows
                        tr.obj-row (.obj-class .obj-oid .obj-type[data-type]
                        .obj-attrs > .attr > .attr-name + .attr-value)
                        tr.empty-row in an empty table
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:output method="html" encoding="UTF-8" indent="no"
              doctype-system="about:legacy-compat"/>
  <xsl:strip-space elements="*"/>

  <!-- No xsl:key here: libxslt builds a key group in time quadratic in its
       size, and a report may hold a warning per object. Each count below is
       one pass over the notifications. -->
  <xsl:variable name="res" select="/Execution/Set[@name='Resource']"/>
  <xsl:variable name="ginfo" select="/Execution/Set[@name='GlobalInformation']"/>
  <xsl:variable name="metrics" select="$ginfo/Set[@name='ExecutionMetrics']"/>
  <xsl:variable name="options" select="$ginfo/Set[@name='ExecutionOption']/Option"/>
  <xsl:variable name="envvars" select="$ginfo/Set[@name='EnvironmentVariable']/Option"/>
  <xsl:variable name="providers" select="/Execution/DataSource"/>
  <xsl:variable name="objects" select="//Object"/>
  <xsl:variable name="notifications" select="//Notification"/>

  <xsl:variable name="nbObjects" select="count($objects)"/>
  <xsl:variable name="nbFatal" select="count($notifications[@type = '32'])"/>
  <xsl:variable name="nbError" select="count($notifications[@type = '16'])"/>
  <xsl:variable name="nbWarning" select="count($notifications[@type = '8'])"/>

  <!-- Titles: the key of the resource metric; "ErrorOnObjects" keeps its
       title as NLS value. The English word only stands in for a missing one. -->
  <xsl:template name="title">
    <xsl:param name="name"/>
    <xsl:param name="fallback"/>
    <xsl:variable name="m" select="$res/Metric[@name = $name][1]"/>
    <xsl:variable name="t">
      <xsl:choose>
        <xsl:when test="$name = 'ErrorOnObjects' and normalize-space($m/@nls) != ''">
          <xsl:value-of select="$m/@nls"/>
        </xsl:when>
        <xsl:otherwise><xsl:value-of select="$m/@key"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:choose>
      <xsl:when test="normalize-space($t) != ''"><xsl:value-of select="$t"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$fallback"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:variable name="tReport">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'Report'"/>
      <xsl:with-param name="fallback" select="'Execution report'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="tResultsFor">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'ResultsFor'"/>
      <xsl:with-param name="fallback" select="'Results for'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="tStatisticsFor">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'StatisticsFor'"/>
      <xsl:with-param name="fallback" select="'Statistics for'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="tErrorOnObjects">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'ErrorOnObjects'"/>
      <xsl:with-param name="fallback" select="'Errors on objects'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="tMetrics">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'Metrics'"/>
      <xsl:with-param name="fallback" select="'Execution metrics'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="tOptions">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'Options'"/>
      <xsl:with-param name="fallback" select="'Options'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="tEnvVars">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'EnvironmentVariables'"/>
      <xsl:with-param name="fallback" select="'Environment variables'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="tDataSource">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'DataSource'"/>
      <xsl:with-param name="fallback" select="'Data providers'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="tInput">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'DataSourceInputProvider'"/>
      <xsl:with-param name="fallback" select="'Input provider'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="tOutput">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'DataSourceOutputProvider'"/>
      <xsl:with-param name="fallback" select="'Output provider'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="tName">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'NameColumn'"/>
      <xsl:with-param name="fallback" select="'Name'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="tValue">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'ValueColumn'"/>
      <xsl:with-param name="fallback" select="'Value'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="tObjects">
    <xsl:call-template name="title">
      <xsl:with-param name="name" select="'Objects'"/>
      <xsl:with-param name="fallback" select="'Objects'"/>
    </xsl:call-template>
  </xsl:variable>

  <xsl:variable name="rcMetric" select="$metrics/Metric[@name = 'GlobalReturnCode'][1]"/>
  <xsl:variable name="rc" select="normalize-space($rcMetric/@nls)"/>
  <xsl:variable name="rcIcon" select="$res/Metric[@name = 'GlobalReturnCodeIcon'][1]/@nls"/>
  <xsl:variable name="startMetric" select="$metrics/Metric[@name = 'StartReplayDate'][1]"/>
  <xsl:variable name="endMetric" select="$metrics/Metric[@name = 'EndReplayDate'][1]"/>

  <!-- ================================================================ page -->
  <xsl:template match="/">
    <html>
      <head>
        <meta name="viewport" content="width=device-width, initial-scale=1"/>
        <title>
          <xsl:value-of select="$tReport"/>
          <xsl:text> - </xsl:text>
          <xsl:value-of select="/Execution/@name"/>
        </title>
        <style><xsl:call-template name="css"/></style>
        <noscript><style>
          .section-body.collapsed { display: block; }
          #toolbar { display: none; }
          .section-toggle::before { content: ""; }
        </style></noscript>
      </head>
      <body>
        <div id="banner">
          <div class="banner-title"><xsl:value-of select="$tReport"/></div>
          <div class="banner-sub">
            <xsl:value-of select="$tResultsFor"/>
            <xsl:text> </xsl:text>
            <span id="execution-name"><xsl:value-of select="/Execution/@name"/></span>
          </div>
        </div>

        <div id="toolbar">
          <button type="button" id="expand-all">Expand all</button>
          <button type="button" id="collapse-all">Collapse all</button>
          <button type="button" id="problems-only" aria-pressed="false"
                  data-on="Show everything" data-off="Show only errors and warnings"
                  >Show only errors and warnings</button>
        </div>

        <xsl:call-template name="summary"/>
        <xsl:call-template name="notifications"/>
        <xsl:call-template name="sec-metrics"/>
        <xsl:call-template name="sec-options"/>
        <xsl:call-template name="sec-envvars"/>
        <xsl:call-template name="sec-providers"/>
        <xsl:call-template name="sec-objects"/>

        <script><xsl:call-template name="script"/></script>
      </body>
    </html>
  </xsl:template>

  <!-- ============================================================= summary -->
  <xsl:template name="summary">
    <div id="summary-box" class="card">
      <h2 class="card-title">
        <xsl:value-of select="$tStatisticsFor"/>
        <xsl:text> </xsl:text>
        <xsl:value-of select="/Execution/@name"/>
      </h2>
      <table id="summary" class="summary">
        <tr class="rc-row">
          <th id="rc-label">
            <xsl:choose>
              <xsl:when test="normalize-space($rcMetric/@key) != ''">
                <xsl:value-of select="$rcMetric/@key"/>
              </xsl:when>
              <xsl:otherwise>Return code</xsl:otherwise>
            </xsl:choose>
          </th>
          <td>
            <xsl:if test="normalize-space($rcIcon) != ''">
              <img id="rc-icon" alt="" src="{concat('Data/', $rcIcon)}"/>
            </xsl:if>
            <span id="rc-value">
              <xsl:attribute name="class">
                <xsl:choose>
                  <xsl:when test="$rc = '' or string(number($rc)) = 'NaN'">rc-none</xsl:when>
                  <xsl:when test="number($rc) &gt; 0">rc-bad</xsl:when>
                  <xsl:otherwise>rc-ok</xsl:otherwise>
                </xsl:choose>
              </xsl:attribute>
              <xsl:choose>
                <xsl:when test="$rc != ''"><xsl:value-of select="$rc"/></xsl:when>
                <xsl:otherwise>-</xsl:otherwise>
              </xsl:choose>
            </span>
          </td>
        </tr>
        <tr>
          <th>Fatal errors</th>
          <td><span id="count-fatal" class="count count-fatal{substring(' zero', 1, 5 * ($nbFatal = 0))}">
            <xsl:value-of select="$nbFatal"/></span></td>
        </tr>
        <tr>
          <th>Errors</th>
          <td><span id="count-error" class="count count-error{substring(' zero', 1, 5 * ($nbError = 0))}">
            <xsl:value-of select="$nbError"/></span></td>
        </tr>
        <tr>
          <th>Warnings</th>
          <td><span id="count-warning" class="count count-warning{substring(' zero', 1, 5 * ($nbWarning = 0))}">
            <xsl:value-of select="$nbWarning"/></span></td>
        </tr>
        <tr>
          <th><xsl:value-of select="$tObjects"/></th>
          <td><span id="count-objects" class="count"><xsl:value-of select="$nbObjects"/></span></td>
        </tr>
        <tr>
          <th>
            <xsl:choose>
              <xsl:when test="normalize-space($startMetric/@key) != ''">
                <xsl:value-of select="$startMetric/@key"/>
              </xsl:when>
              <xsl:otherwise>Start date</xsl:otherwise>
            </xsl:choose>
          </th>
          <td id="start-date" class="text"><xsl:value-of select="translate($startMetric/@nls, '&#9;', ' ')"/></td>
        </tr>
        <tr>
          <th>
            <xsl:choose>
              <xsl:when test="normalize-space($endMetric/@key) != ''">
                <xsl:value-of select="$endMetric/@key"/>
              </xsl:when>
              <xsl:otherwise>End date</xsl:otherwise>
            </xsl:choose>
          </th>
          <td id="end-date" class="text"><xsl:value-of select="translate($endMetric/@nls, '&#9;', ' ')"/></td>
        </tr>
      </table>
    </div>
  </xsl:template>

  <!-- ======================================================= notifications -->
  <xsl:template name="notifications">
    <div id="notifications" class="card">
      <h2 class="card-title">
        <xsl:value-of select="$tErrorOnObjects"/>
        <span class="n"><xsl:value-of select="concat(' (', count($notifications), ')')"/></span>
      </h2>
      <xsl:choose>
        <xsl:when test="$notifications">
          <!-- Fatal, error, warning, then any other type; a stable sort
               keeps document order within a type. -->
          <xsl:for-each select="$notifications">
            <xsl:sort data-type="number" order="descending"
                      select="(@type = '32') * 3 + (@type = '16') * 2 + (@type = '8')"/>
            <xsl:apply-templates select="." mode="notif"/>
          </xsl:for-each>
        </xsl:when>
        <xsl:otherwise>
          <p class="no-problem">No error and no warning.</p>
        </xsl:otherwise>
      </xsl:choose>
    </div>
  </xsl:template>

  <xsl:template match="Notification" mode="notif">
    <xsl:variable name="kind">
      <xsl:choose>
        <xsl:when test="@type = '32'">fatal</xsl:when>
        <xsl:when test="@type = '16'">error</xsl:when>
        <xsl:when test="@type = '8'">warning</xsl:when>
        <xsl:otherwise>other</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <div class="notif notif-{$kind}" data-type="{@type}">
      <div class="notif-head">
        <span class="badge">
          <xsl:choose>
            <xsl:when test="$kind = 'fatal'">Fatal error</xsl:when>
            <xsl:when test="$kind = 'error'">Error</xsl:when>
            <xsl:when test="$kind = 'warning'">Warning</xsl:when>
            <xsl:otherwise>Information</xsl:otherwise>
          </xsl:choose>
        </span>
        <span class="notif-id"><xsl:value-of select="@id"/></span>
        <span class="notif-where">
          <xsl:choose>
            <xsl:when test="parent::Object">
              <xsl:value-of select="concat(../@class, ' [', ../@oid, ']')"/>
            </xsl:when>
            <xsl:otherwise><xsl:value-of select="../@name"/></xsl:otherwise>
          </xsl:choose>
        </span>
      </div>
      <div class="notif-text text"><xsl:value-of select="@text"/></div>
      <xsl:if test="Metric">
        <ul class="notif-info">
          <xsl:for-each select="Metric">
            <li class="info-line">
              <span class="info-name"><xsl:value-of select="@name"/></span>
              <span class="info-text text"><xsl:value-of select="@key"/></span>
              <xsl:if test="string(@nls) != ''">
                <span class="info-key"><xsl:value-of select="@nls"/></span>
              </xsl:if>
            </li>
          </xsl:for-each>
        </ul>
      </xsl:if>
    </div>
    <xsl:text>&#10;</xsl:text>
  </xsl:template>

  <!-- Header of a section: title, count, and the open/closed marker. -->
  <xsl:template name="toggle">
    <xsl:param name="title"/>
    <xsl:param name="count"/>
    <xsl:param name="open"/>
    <h2 class="section-toggle" tabindex="0" role="button" aria-expanded="{$open}">
      <xsl:value-of select="$title"/>
      <xsl:if test="string($count) != ''">
        <span class="n"><xsl:value-of select="concat(' (', $count, ')')"/></span>
      </xsl:if>
    </h2>
  </xsl:template>

  <!-- A value as stored: NLS value, else Unicode value. -->
  <xsl:template name="option-value">
    <xsl:choose>
      <xsl:when test="@nls"><xsl:value-of select="@nls"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="@value"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Name of an option, with its key underneath when that says more. -->
  <xsl:template name="option-name">
    <span class="opt-name"><xsl:value-of select="@name"/></span>
    <xsl:if test="string(@key) != '' and string(@key) != string(@name)">
      <span class="opt-key text"><xsl:value-of select="@key"/></span>
    </xsl:if>
  </xsl:template>

  <xsl:template name="empty-row">
    <xsl:param name="cols"/>
    <tr class="empty-row"><td colspan="{$cols}">-</td></tr>
  </xsl:template>

  <!-- ============================================================= metrics -->
  <xsl:template name="sec-metrics">
    <div class="section card" id="sec-metrics">
      <xsl:call-template name="toggle">
        <xsl:with-param name="title" select="$tMetrics"/>
        <xsl:with-param name="count" select="count($metrics/Metric)"/>
        <xsl:with-param name="open" select="'true'"/>
      </xsl:call-template>
      <div class="section-body">
        <table class="grid">
          <thead><tr><th><xsl:value-of select="$tName"/></th><th><xsl:value-of select="$tValue"/></th></tr></thead>
          <tbody>
            <xsl:for-each select="$metrics/Metric">
              <tr class="metric-row" data-name="{@name}">
                <td class="label">
                  <xsl:choose>
                    <xsl:when test="string(@key) != ''"><xsl:value-of select="@key"/></xsl:when>
                    <xsl:otherwise><xsl:value-of select="@name"/></xsl:otherwise>
                  </xsl:choose>
                </td>
                <td class="text">
                  <xsl:choose>
                    <xsl:when test="@name = 'GlobalReturnCode'"><xsl:value-of select="normalize-space(@nls)"/></xsl:when>
                    <xsl:when test="@name = 'StartReplayDate' or @name = 'EndReplayDate'">
                      <xsl:value-of select="translate(@nls, '&#9;', ' ')"/>
                    </xsl:when>
                    <xsl:otherwise><xsl:value-of select="@nls"/></xsl:otherwise>
                  </xsl:choose>
                </td>
              </tr>
              <xsl:text>&#10;</xsl:text>
            </xsl:for-each>
            <xsl:if test="not($metrics/Metric)">
              <xsl:call-template name="empty-row"><xsl:with-param name="cols" select="2"/></xsl:call-template>
            </xsl:if>
          </tbody>
        </table>
      </div>
    </div>
  </xsl:template>

  <!-- ============================================================= options -->
  <xsl:template name="sec-options">
    <div class="section card" id="sec-options">
      <xsl:call-template name="toggle">
        <xsl:with-param name="title" select="$tOptions"/>
        <xsl:with-param name="count" select="count($options)"/>
        <xsl:with-param name="open" select="'false'"/>
      </xsl:call-template>
      <div class="section-body collapsed">
        <table class="grid">
          <thead><tr><th><xsl:value-of select="$tName"/></th><th><xsl:value-of select="$tValue"/></th></tr></thead>
          <tbody>
            <xsl:for-each select="$options">
              <tr class="option-row">
                <td class="label"><xsl:call-template name="option-name"/></td>
                <td class="text"><xsl:call-template name="option-value"/></td>
              </tr>
              <xsl:text>&#10;</xsl:text>
            </xsl:for-each>
            <xsl:if test="not($options)">
              <xsl:call-template name="empty-row"><xsl:with-param name="cols" select="2"/></xsl:call-template>
            </xsl:if>
          </tbody>
        </table>
      </div>
    </div>
  </xsl:template>

  <!-- =============================================== environment variables -->
  <xsl:template name="sec-envvars">
    <div class="section card" id="sec-envvars">
      <xsl:call-template name="toggle">
        <xsl:with-param name="title" select="$tEnvVars"/>
        <xsl:with-param name="count" select="count($envvars)"/>
        <xsl:with-param name="open" select="'false'"/>
      </xsl:call-template>
      <div class="section-body collapsed">
        <table class="grid">
          <thead><tr>
            <th><xsl:value-of select="$tName"/></th>
            <th><xsl:value-of select="$tValue"/></th>
            <th>Visibility</th>
          </tr></thead>
          <tbody>
            <xsl:for-each select="$envvars">
              <tr class="envvar-row">
                <td class="label"><xsl:call-template name="option-name"/></td>
                <td class="text"><xsl:call-template name="option-value"/></td>
                <td>
                  <span>
                    <xsl:attribute name="class">
                      <xsl:choose>
                        <xsl:when test="@tag = 'Public' or @tag = 'Limited' or @tag = 'Restricted' or @tag = 'InternalTz'">
                          <xsl:value-of select="concat('tag tag-', @tag)"/>
                        </xsl:when>
                        <xsl:otherwise>tag tag-other</xsl:otherwise>
                      </xsl:choose>
                    </xsl:attribute>
                    <xsl:value-of select="@tag"/>
                  </span>
                </td>
              </tr>
              <xsl:text>&#10;</xsl:text>
            </xsl:for-each>
            <xsl:if test="not($envvars)">
              <xsl:call-template name="empty-row"><xsl:with-param name="cols" select="3"/></xsl:call-template>
            </xsl:if>
          </tbody>
        </table>
      </div>
    </div>
  </xsl:template>

  <!-- ====================================================== data providers -->
  <xsl:template name="sec-providers">
    <div class="section card" id="sec-providers">
      <xsl:call-template name="toggle">
        <xsl:with-param name="title" select="$tDataSource"/>
        <xsl:with-param name="count" select="count($providers)"/>
        <xsl:with-param name="open" select="'true'"/>
      </xsl:call-template>
      <div class="section-body">
        <xsl:for-each select="$providers">
          <div class="provider" data-repository="{@repository}">
            <h3>
              <span class="provider-kind">
                <xsl:choose>
                  <xsl:when test="@repository = 'Out'"><xsl:value-of select="$tOutput"/></xsl:when>
                  <xsl:otherwise><xsl:value-of select="$tInput"/></xsl:otherwise>
                </xsl:choose>
              </span>
              <span class="provider-name"><xsl:value-of select="@name"/></span>
            </h3>
            <xsl:variable name="creds" select="Set[@name = 'Credential']/Option"/>
            <xsl:if test="$creds">
              <table class="grid">
                <thead><tr><th><xsl:value-of select="$tName"/></th><th><xsl:value-of select="$tValue"/></th></tr></thead>
                <tbody>
                  <xsl:for-each select="$creds">
                    <tr class="credential-row">
                      <td class="label"><xsl:call-template name="option-name"/></td>
                      <td class="text"><xsl:call-template name="option-value"/></td>
                    </tr>
                  </xsl:for-each>
                </tbody>
              </table>
            </xsl:if>
          </div>
        </xsl:for-each>
        <xsl:if test="not($providers)">
          <p class="empty">-</p>
        </xsl:if>
      </div>
    </div>
  </xsl:template>

  <!-- ============================================================= objects -->
  <xsl:template name="sec-objects">
    <div class="section card" id="sec-objects">
      <xsl:call-template name="toggle">
        <xsl:with-param name="title" select="$tObjects"/>
        <xsl:with-param name="count" select="$nbObjects"/>
        <xsl:with-param name="open" select="'false'"/>
      </xsl:call-template>
      <div class="section-body collapsed">
        <table class="grid objects">
          <thead><tr>
            <th><xsl:value-of select="$tName"/></th>
            <th>Identifier</th>
            <th>Type</th>
            <th>Attributes</th>
          </tr></thead>
          <tbody>
            <xsl:apply-templates select="$objects" mode="row"/>
            <xsl:if test="$nbObjects = 0">
              <xsl:call-template name="empty-row"><xsl:with-param name="cols" select="4"/></xsl:call-template>
            </xsl:if>
          </tbody>
        </table>
      </div>
    </div>
  </xsl:template>

  <xsl:template match="Object" mode="row">
    <tr class="obj-row">
      <td class="obj-class text"><xsl:value-of select="@class"/></td>
      <td class="obj-oid text"><xsl:value-of select="@oid"/></td>
      <td class="obj-type" data-type="{@type}">
        <xsl:choose>
          <xsl:when test="@type = '1'">Reference</xsl:when>
          <xsl:when test="@type = '4'">Instance</xsl:when>
          <xsl:when test="@type = '5'">Representation reference</xsl:when>
          <xsl:when test="@type = '6'">Representation instance</xsl:when>
          <xsl:otherwise><xsl:value-of select="@type"/></xsl:otherwise>
        </xsl:choose>
      </td>
      <td class="obj-attrs">
        <xsl:for-each select="Attribute">
          <div class="attr">
            <span class="attr-name"><xsl:value-of select="@name"/></span>
            <span class="attr-value text"><xsl:value-of select="@value"/></span>
          </div>
        </xsl:for-each>
      </td>
    </tr>
    <xsl:text>&#10;</xsl:text>
  </xsl:template>

  <!-- ================================================================= css -->
  <xsl:template name="css">
    <xsl:text>
html { background: #fbfbf4 url("Data/Tessal_TzBackGround.jpg"); }
body { margin: 0 0 24px 0; font: 14px/1.4 "Segoe UI", "DejaVu Sans", Arial, Helvetica, sans-serif; color: #1c2430; }
#banner { background: #1d4f9a url("Data/Tessal_TzBanner.jpg") left center / cover no-repeat;
  color: #fff; padding: 14px 24px; min-height: 52px; }
.banner-title { font-size: 22px; font-weight: 600; font-style: italic; }
.banner-sub { font-size: 14px; opacity: .92; margin-top: 2px; }
#execution-name { font-weight: 600; }
#toolbar { margin: 12px 24px 0 24px; }
#toolbar button { font: inherit; font-size: 13px; padding: 4px 12px; margin-right: 6px; border: 1px solid #9fb3d1;
  background: #eef3fb; color: #12356e; border-radius: 4px; cursor: pointer; }
#toolbar button:hover { background: #dde8f8; }
#toolbar button[aria-pressed="true"] { background: #12356e; color: #fff; border-color: #12356e; }
.card { background: rgba(255, 255, 255, .92); border: 1px solid #d3dbe7; border-radius: 6px;
  margin: 12px 24px; padding: 10px 14px; box-shadow: 0 1px 2px rgba(0, 0, 0, .05); }
.card-title { font-size: 16px; margin: 2px 0 8px 0; color: #12356e; }
.n { color: #66758a; font-weight: normal; }
.text { white-space: pre-wrap; overflow-wrap: anywhere; tab-size: 4; }
table.summary { border-collapse: collapse; }
table.summary th { text-align: left; font-weight: normal; color: #4a5668; padding: 3px 18px 3px 0; vertical-align: middle; }
table.summary td { padding: 3px 0; vertical-align: middle; }
#rc-icon { vertical-align: middle; margin-right: 8px; width: 16px; height: 16px; }
#rc-value { font-size: 18px; font-weight: 700; vertical-align: middle; }
.rc-ok { color: #1e7b34; }
.rc-bad { color: #b3141d; }
.rc-none { color: #66758a; }
.count { display: inline-block; min-width: 2.2em; text-align: center; font-weight: 700; border-radius: 10px; padding: 0 6px; }
.count-fatal { background: #7a0c12; color: #fff; }
.count-error { background: #d32f2f; color: #fff; }
.count-warning { background: #f2b600; color: #2b2100; }
.count.zero { background: #e4e8ee; color: #66758a; }
.notif { border: 1px solid; border-left-width: 6px; border-radius: 4px; padding: 6px 10px; margin: 6px 0; }
.notif-fatal { background: #f6d5d7; border-color: #7a0c12; }
.notif-error { background: #fdeaea; border-color: #d32f2f; }
.notif-warning { background: #fff5d1; border-color: #e0a800; }
.notif-other { background: #eef3fb; border-color: #7f9cc7; }
.notif-head { display: flex; flex-wrap: wrap; align-items: baseline; gap: 10px; }
.badge { font-size: 11px; font-weight: 700; text-transform: uppercase; letter-spacing: .04em; padding: 1px 6px; border-radius: 3px; color: #fff; }
.notif-fatal .badge { background: #7a0c12; }
.notif-error .badge { background: #d32f2f; }
.notif-warning .badge { background: #b88400; }
.notif-other .badge { background: #4f6f9f; }
.notif-id { font-family: "DejaVu Sans Mono", Consolas, monospace; font-size: 12px; color: #3a4557; }
.notif-where { margin-left: auto; font-size: 12px; color: #66758a; }
.notif-text { margin-top: 3px; font-weight: 600; }
.notif-info { margin: 4px 0 0 0; padding-left: 18px; font-size: 13px; }
.info-name { color: #4a5668; margin-right: 8px; }
.info-name::after { content: ":"; }
.info-key { color: #8090a6; margin-left: 10px; font-size: 12px; }
.no-problem { color: #1e7b34; font-weight: 600; margin: 4px 0; }
.section-toggle { font-size: 16px; margin: 2px 0; color: #12356e; cursor: pointer; user-select: none; }
.section-toggle:hover, .section-toggle:focus { color: #2c5aa0; outline: none; text-decoration: underline; }
.section-toggle::before { content: "\25BE"; display: inline-block; width: 1.1em; color: #5b78a8; }
.section-toggle[aria-expanded="false"]::before { content: "\25B8"; }
.section-body { margin-top: 6px; }
.section-body.collapsed { display: none; }
table.grid { border-collapse: collapse; width: 100%; background: #fff; }
table.grid th { text-align: left; background: #e3ebf7; color: #12356e; padding: 4px 8px; border: 1px solid #c9d6ea; }
table.grid td { padding: 3px 8px; border: 1px solid #dfe5ee; vertical-align: top; }
table.grid tbody tr:nth-child(even) td { background: #f7f9fc; }
td.label { width: 36%; }
.opt-name { display: block; font-family: "DejaVu Sans Mono", Consolas, monospace; font-size: 12.5px; }
.opt-key { display: block; color: #66758a; font-size: 12px; }
.tag { font-size: 11px; padding: 1px 6px; border-radius: 3px; background: #e4e8ee; color: #3a4557; }
.tag-Public { background: #dcefdc; color: #1e5a2a; }
.tag-Limited { background: #e3ebf7; color: #12356e; }
.tag-Restricted { background: #fbe9d0; color: #7a4a00; }
.tag-InternalTz { background: #ecdff5; color: #4d2a6b; }
.provider { margin: 4px 0 12px 0; }
.provider h3 { font-size: 14px; margin: 6px 0 4px 0; }
.provider-kind { color: #4a5668; font-weight: normal; margin-right: 8px; }
.provider-kind::after { content: ":"; }
table.objects td.obj-oid { font-family: "DejaVu Sans Mono", Consolas, monospace; font-size: 12.5px; }
.attr { display: flex; gap: 8px; }
.attr-name { color: #4a5668; min-width: 10em; }
.attr-name::after { content: " ="; color: #9aa6b6; }
.empty-row td, .empty { color: #8090a6; }
body.problems-only .section, body.problems-only .notif-other { display: none; }
@media print { #toolbar { display: none; } .section-body.collapsed { display: block; } }
</xsl:text>
  </xsl:template>

  <!-- ============================================================== script -->
  <!-- Written without "<" and "&" so that it reads the same whether or not
       a processor escapes script content. -->
  <xsl:template name="script">
    <xsl:text>
(function () {
  "use strict";
  function bodyOf(section) {
    for (var c = section.firstElementChild; c; c = c.nextElementSibling) {
      if (c.classList.contains("section-body")) { return c; }
    }
    return null;
  }
  function headerOf(section) {
    for (var c = section.firstElementChild; c; c = c.nextElementSibling) {
      if (c.classList.contains("section-toggle")) { return c; }
    }
    return null;
  }
  function setOpen(section, open) {
    var b = bodyOf(section), h = headerOf(section);
    if (b) { b.classList.toggle("collapsed", !open); }
    if (h) { h.setAttribute("aria-expanded", open ? "true" : "false"); }
  }
  var sections = Array.prototype.slice.call(document.querySelectorAll(".section"));
  sections.forEach(function (section) {
    var h = headerOf(section);
    if (!h) { return; }
    h.addEventListener("click", function () {
      var b = bodyOf(section);
      setOpen(section, b ? b.classList.contains("collapsed") : false);
    });
    h.addEventListener("keydown", function (e) {
      if (e.key === "Enter" || e.key === " ") { e.preventDefault(); h.click(); }
    });
  });
  function all(open) { sections.forEach(function (s) { setOpen(s, open); }); }
  var ex = document.getElementById("expand-all");
  var co = document.getElementById("collapse-all");
  var po = document.getElementById("problems-only");
  if (ex) { ex.addEventListener("click", function () { all(true); }); }
  if (co) { co.addEventListener("click", function () { all(false); }); }
  if (po) {
    po.addEventListener("click", function () {
      var on = document.body.classList.toggle("problems-only");
      po.setAttribute("aria-pressed", on ? "true" : "false");
      po.textContent = po.getAttribute(on ? "data-on" : "data-off");
    });
  }
})();
</xsl:text>
  </xsl:template>

</xsl:stylesheet>
