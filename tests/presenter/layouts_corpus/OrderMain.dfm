object frmOrderMain: TfrmOrderMain
  Left = 312
  Top = 184
  Width = 870
  Height = 600
  Caption = #1047#1072#1082#1072#1079#1099' - Orders'
  Color = clBtnFace
  Constraints.MinHeight = 400
  Constraints.MinWidth = 640
  Font.Charset = RUSSIAN_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  Menu = mmMain
  OldCreateOrder = False
  Position = poScreenCenter
  OnClose = FormClose
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object tbMain: TToolBar
    Left = 0
    Top = 0
    Width = 862
    Height = 29
    Caption = 'tbMain'
    Images = dmMain.ilSmall
    TabOrder = 0
    object btnNew: TToolButton
      Left = 0
      Top = 2
      Action = dmMain.actNewOrder
    end
    object btnSave: TToolButton
      Left = 23
      Top = 2
      Action = dmMain.actSave
    end
    object btnSep1: TToolButton
      Left = 46
      Top = 2
      Width = 8
      Caption = 'btnSep1'
      ImageIndex = 2
      Style = tbsSeparator
    end
    object btnPrint: TToolButton
      Left = 54
      Top = 2
      Hint = 
        'Print the selected orders on the default printer; the report lay' +
        'out is taken from the settings of the current user'#13#10'(Ctrl+P)'
      Action = dmMain.actPrint
      ParentShowHint = False
      ShowHint = True
    end
  end
  object sbMain: TStatusBar
    Left = 0
    Top = 527
    Width = 862
    Height = 19
    Panels = <
      item
        Text = #1043#1086#1090#1086#1074#1086
        Width = 200
      end
      item
        Alignment = taCenter
        Width = 120
      end
      item
        Style = psOwnerDraw
        Width = 50
      end>
    SimplePanel = False
  end
  object pnlFilter: TPanel
    Left = 0
    Top = 29
    Width = 862
    Height = 41
    Align = alTop
    BevelOuter = bvNone
    ParentBackground = False
    TabOrder = 1
    DesignSize = (
      862
      41)
    object lblCustomer: TLabel
      Left = 8
      Top = 14
      Width = 53
      Height = 13
      Caption = #1050#1083#1080#1077#1085#1090':'
      FocusControl = cbCustomer
    end
    object cbCustomer: TComboBox
      Left = 72
      Top = 10
      Width = 377
      Height = 21
      Anchors = [akLeft, akTop, akRight]
      ItemHeight = 13
      TabOrder = 0
      Text = 'Don'#39't filter'
      Items.Strings = (
        'All customers'
        #1042#1089#1077' '#1082#1083#1080#1077#1085#1090#1099
        'It'#39's a '#39'quoted'#39' one')
    end
    object btnApply: TBitBtn
      Left = 771
      Top = 8
      Width = 83
      Height = 25
      Anchors = [akTop, akRight]
      Caption = '&Apply'
      Default = True
      TabOrder = 1
      OnClick = btnApplyClick
      Glyph.Data = {
        76010000424D7601000000000000760000002800000020000000100000000100
        04000000000000010000120B0000120B00001000000000000000000000000000
        800000800000008080008000000080008000808000007F7F7F00BFBFBF000000
        FF0000FF000000FFFF00FF000000FF00FF00FFFF0000FFFFFF00333333333333
        3333333333333333333333330000333333333333333333333333F33333333333
        00003333344333333333333333388F3333333333000033334224333333333333}
      NumGlyphs = 2
    end
  end
  object mmMain: TMainMenu
    Images = dmMain.ilSmall
    Left = 40
    Top = 104
    object miFile: TMenuItem
      Caption = '&File'
      object miNew: TMenuItem
        Action = dmMain.actNewOrder
      end
      object miExit: TMenuItem
        Caption = 'E&xit'
        ShortCut = 32883
        OnClick = miExitClick
      end
    end
  end
end
