object DefaultList: TFrame
  Left = 0
  Top = 0
  Width = 480
  Height = 200
  TabOrder = 0
  object ActionsBar: TToolBar
    Left = 0
    Top = 0
    Width = 480
    Height = 28
    AutoSize = True
    ButtonHeight = 24
    TabOrder = 0
    object AddButton: TPanel
      Left = 4
      Top = 2
      Width = 24
      Height = 24
      BevelOuter = bvNone
      Caption = 'Add'
      TabOrder = 0
    end
    object EditButton: TPanel
      Left = 32
      Top = 2
      Width = 24
      Height = 24
      BevelOuter = bvNone
      Caption = 'Selected/Edit'
      TabOrder = 1
    end
    object ViewButton: TPanel
      Left = 60
      Top = 2
      Width = 24
      Height = 24
      BevelOuter = bvNone
      Caption = 'Selected/View'
      TabOrder = 2
    end
    object DeleteButton: TPanel
      Left = 88
      Top = 2
      Width = 24
      Height = 24
      BevelOuter = bvNone
      Caption = 'Selected/Delete'
      TabOrder = 3
    end
  end
  object ListArea: TPanel
    Left = 0
    Top = 28
    Width = 480
    Height = 172
    Align = alClient
    BevelOuter = bvNone
    Caption = '$'
    ShowCaption = False
    TabOrder = 1
  end
end
