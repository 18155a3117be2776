object dmReports: TdmReports
  OldCreateOrder = False
  OnCreate = DataModuleCreate
  Height = 300
  Width = 415
  object qryTotals: TADOQuery
    Connection = dmMain.conMain
    CursorType = ctStatic
    Parameters = <
      item
        Name = 'DATE_FROM'
        Attributes = [paNullable]
        DataType = ftDateTime
        NumericScale = 3
        Precision = 23
        Size = 16
        Value = Null
      end
      item
        Name = 'FUND_ID'
        DataType = ftInteger
        Value = 0
      end>
    SQL.Strings = (
      'select f.NAME, sum(r.AMOUNT) as TOTAL'
      '  from REPORTS r join FUNDS f on f.ID = r.FUND_ID'
      ' where r.REPORT_DATE >= :DATE_FROM and (:FUND_ID = 0 or r.FUND_ID' +
        ' = :FUND_ID)'
      ' group by f.NAME')
    Left = 48
    Top = 24
    object qryTotalsNAME: TWideStringField
      DisplayLabel = #1060#1086#1085#1076
      DisplayWidth = 40
      FieldName = 'NAME'
      Size = 100
    end
    object qryTotalsTOTAL: TBCDField
      DisplayFormat = '#,##0.00;-#,##0.00;0'
      FieldName = 'TOTAL'
      ReadOnly = True
      currency = True
      Precision = 19
    end
  end
  object frxReport: TfrxReport
    Version = '4.9.35'
    DotMatrixReport = False
    PreviewOptions.Zoom = 1.000000000000000000
    PrintOptions.Printer = 'Default'
    ReportOptions.CreateDate = 40179.512654652800000000
    ScriptLanguage = 'PascalScript'
    Left = 152
    Top = 24
    Datasets = <>
    Variables = <>
    Style = <>
  end
  object tmrRefresh: TTimer
    Enabled = False
    Interval = 60000
    OnTimer = tmrRefreshTimer
    Left = 48
    Top = 96
  end
  object pnlColour: TPanel
    Color = $00E0FFFF
    Tag = -1
  end
end
