<?xml version="1.0" encoding="UTF-8"?>
<!-- Shows an exported history log as a table of date, time, sender, receiver and text. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>
  <xsl:template match="/Log">
    <html>
      <head>
        <meta charset="UTF-8"/>
        <title><xsl:value-of select="@Title"/></title>
        <style>
          body { font-family: sans-serif; font-size: 12px; }
          table { border-collapse: collapse; width: 100%; }
          th, td { border: 1px solid #c8d4e0; padding: 3px 6px; text-align: left; vertical-align: top; }
          th { background: #e8eef5; }
          td.text { white-space: pre-wrap; }
        </style>
      </head>
      <body>
        <h3><xsl:value-of select="@Title"/></h3>
        <table>
          <tr><th>日期</th><th>时间</th><th>发信人</th><th>收信人</th><th>内容</th></tr>
          <xsl:for-each select="Message">
            <tr>
              <td><xsl:value-of select="@Date"/></td>
              <td><xsl:value-of select="@Time"/></td>
              <td><xsl:value-of select="From/User/@FriendlyName"/></td>
              <td><xsl:value-of select="To/User/@FriendlyName"/></td>
              <td class="text"><xsl:value-of select="Text"/></td>
            </tr>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
