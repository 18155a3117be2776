object Collection: TFrame
  Left = 0
  Top = 0
  Width = 800
  Height = 480
  TabOrder = 0
  object CollectionPopup: TPopupMenu
    Left = 384
    Top = 216
    object ActionsItem: TMenuItem
      Caption = '#Placeholder'
    end
    object GroupItem: TMenuItem
      Caption = '#GroupByColumn#List'
    end
    object CountSeparator: TMenuItem
      Caption = '-'
    end
    object CountItem: TMenuItem
      Caption = 'Записей'
    end
  end
  object ActionsBar: TToolBar
    Left = 0
    Top = 0
    Width = 800
    Height = 36
    AutoSize = True
    ButtonHeight = 32
    TabOrder = 0
    object AddButton: TPanel
      Left = 4
      Top = 2
      Width = 32
      Height = 32
      BevelOuter = bvNone
      Caption = 'Add'
      TabOrder = 0
    end
    object EditButton: TPanel
      Left = 40
      Top = 2
      Width = 32
      Height = 32
      BevelOuter = bvNone
      Caption = 'Selected/Edit'
      TabOrder = 1
    end
    object ViewButton: TPanel
      Left = 76
      Top = 2
      Width = 32
      Height = 32
      BevelOuter = bvNone
      Caption = 'Selected/View'
      TabOrder = 2
    end
    object DeleteButton: TPanel
      Left = 112
      Top = 2
      Width = 32
      Height = 32
      BevelOuter = bvNone
      Caption = 'Selected/Delete'
      TabOrder = 3
    end
    object RefreshButton: TPanel
      Left = 148
      Top = 2
      Width = 32
      Height = 32
      BevelOuter = bvNone
      Caption = 'Refresh'
      TabOrder = 4
    end
    object ExportButton: TPanel
      Left = 184
      Top = 2
      Width = 32
      Height = 32
      BevelOuter = bvNone
      Caption = '#ExportToCsv#List'
      TabOrder = 5
    end
    object FilterTextPanel: TPanel
      Left = 228
      Top = 2
      Width = 212
      Height = 32
      BevelOuter = bvNone
      Caption = '#FilterByText#List'
      ShowCaption = False
      TabOrder = 6
      object FilterTextEdit: TPanel
        Left = 36
        Top = 5
        Width = 176
        Height = 22
        BevelOuter = bvNone
        Caption = 'Text'
        ShowCaption = False
        TabOrder = 0
      end
    end
    object FilterPeriodPanel: TPanel
      Left = 448
      Top = 2
      Width = 348
      Height = 32
      BevelOuter = bvNone
      Caption = '#FilterByPeriod#List'
      ShowCaption = False
      TabOrder = 7
      object FilterActivePanel: TPanel
        Left = 36
        Top = 7
        Width = 72
        Height = 18
        BevelOuter = bvNone
        Caption = 'IsActive'
        TabOrder = 0
      end
      object FilterFromPanel: TPanel
        Left = 132
        Top = 5
        Width = 96
        Height = 22
        BevelOuter = bvNone
        Caption = 'FromDate'
        DoubleBuffered = True
        TabOrder = 1
      end
      object FilterToPanel: TPanel
        Left = 252
        Top = 5
        Width = 96
        Height = 22
        BevelOuter = bvNone
        Caption = 'ToDate'
        DoubleBuffered = True
        TabOrder = 2
      end
    end
  end
  object ListArea: TPanel
    Left = 0
    Top = 36
    Width = 800
    Height = 444
    Align = alClient
    BevelOuter = bvNone
    Caption = '$'
    PopupMenu = CollectionPopup
    ShowCaption = False
    TabOrder = 1
  end
end
